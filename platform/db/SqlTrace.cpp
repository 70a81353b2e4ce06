/*
 * Appends statement texts with their parameters, and transaction calls, to the file named by
 * VTA_SQL_TRACE; the file is opened once, on first use, in append mode.
 */
#include "platform/db/SqlTrace.h"

#include <QByteArray>
#include <cstdio>

namespace db::sqltrace {

namespace {

std::FILE* TraceFile() {
    // The variable is read only on the first call, so a later change has no effect; a file that
    // cannot be opened leaves tracing off, as an empty name does.
    static std::FILE* const file = [] {
        const QByteArray name = qgetenv("VTA_SQL_TRACE");
        return name.isEmpty() ? nullptr : std::fopen(name.constData(), "ab");
    }();
    return file;
}

void Write(const QString& text) {
    std::FILE* const file = TraceFile();
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    std::fputs("\n<<<\n", file);
    // Flushed after every entry, so the file holds each entry written so far even if the process
    // ends abruptly.
    std::fflush(file);
}

} // namespace

void Call(const QString& what) {
    if (TraceFile() != nullptr) {
        Write(what);
    }
}

void Statement(const QString& text, const std::vector<Param>& params) {
    if (TraceFile() == nullptr) {
        return;
    }
    QString entry = text;
    for (const Param& p : params) {
        entry += QStringLiteral("\n:") + p.Name + QLatin1Char('=') + p.Value.toString();
    }
    Write(entry);
}

} // namespace db::sqltrace

/*
 * Turns a message into one bounded line and hands it to the installed sink, or else writes it to
 * standard error in the local 8-bit encoding and flushes at once.
 */
#include "platform/rtl/Debug.h"

#include "platform/rtl/StrUtils.h"

#include <cstdio>

namespace rtl {

namespace {
DebugSink& Sink() {
    static DebugSink sink;
    return sink;
}
} // namespace

QString DebugLine(const QString& message) {
    // Whatever reaches stderr, and with it the journal, keeps no password value.
    QString line = MaskPasswords(message);
    // "\r\n" is replaced first, so a CR LF line end becomes one blank rather than two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // With the limit of 800 and the 24-character marker, 776 characters of the message stay, or
    // 775 when the 776th is a high surrogate, so the line never exceeds the limit.
    if (line.size() > kMaxDebugLineChars) {
        const QString cut = QStringLiteral(" [cut at %1 characters]").arg(kMaxDebugLineChars);
        qsizetype keep = kMaxDebugLineChars - cut.size();
        if (line[keep - 1].isHighSurrogate()) {
            --keep; // a character is kept whole
        }
        line.truncate(keep);
        line += cut;
    }
    return line;
}

void OutputDebugString(const QString& message) {
    const QString line = DebugLine(message);
    if (Sink()) {
        Sink()(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void SetDebugSink(DebugSink sink) {
    Sink() = std::move(sink);
}

} // namespace rtl

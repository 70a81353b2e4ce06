#include "foundation/SysServerUtils.h"

#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/Memo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <ctime>
#include <optional>
#include <sys/stat.h>

namespace {

// Cleared by Qt when the view goes, so a late line never touches a destroyed window.
QPointer<ui::Memo> gLogView;

QString TypePrefix(TLogMessageType type) {
    switch (type) {
    case lmtInformation:
        return QStringLiteral(" ");
    case lmtWarning:
        return QStringLiteral("? ");
    case lmtError:
        return QStringLiteral("! ");
    }
    return QString();
}

QString DirectionPrefix(TLogDirection direction) {
    switch (direction) {
    case ldNone:
        return QStringLiteral(" ");
    case ldIn:
        return QStringLiteral("<- ");
    case ldOut:
        return QStringLiteral("-> ");
    }
    return QString();
}

QString LogLine(const QString& xMessage, TLogMessageType type, TLogDirection direction) {
    const QDateTime now = rtl::Now();
    const QString monthDay = rtl::DateToStr(now.date()).right(5);
    const QString time = rtl::FormatDateTime(QStringLiteral("hh\":\"nn\":\"ss"), now);
    return TypePrefix(type) + DirectionPrefix(direction) + QLatin1Char('[') + monthDay + QLatin1Char('-') +
           time + QStringLiteral("]  ") + syss_SanitizeLogMessage(xMessage);
}

QString LogBaseName() {
    return rtl::Trim(gLogFile).isEmpty() ? gEXEName : gLogFile;
}

void EnsureFolder(const QString& xFileName) {
    const QString folder = QFileInfo(xFileName).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        throw rtl::EInOutError(QStringLiteral("Cannot create folder %1").arg(folder));
    }
}

void AppendLine(const QString& xFileName, const QString& xMessage, const QString& failureText) {
    if (rtl::Trim(xFileName).isEmpty()) {
        return;
    }
    try {
        // The folder is made where a write finds it missing: looking for it first would cost every line.
        syss_MaintainLogRetention(xFileName);
        if (!sfg_AppendLogFile(xFileName, xMessage)) {
            EnsureFolder(xFileName);
            if (!sfg_AppendLogFile(xFileName, xMessage)) {
                throw rtl::EInOutError(QStringLiteral("Cannot open %1").arg(xFileName));
            }
        }
    } catch (const std::exception& e) {
        rtl::OutputDebugString(failureText + rtl::ErrorMessage(e));
    }
}

// Wall-clock milliseconds, as the original's date-time arithmetic counts them (no time-zone shifts).
qint64 WallClockMs(const QDateTime& t) {
    return t.date().toJulianDay() * qint64(86400000) + t.time().msecsSinceStartOfDay();
}

void WriteLine(const QString& xMessage, TLogMessageType type, TLogDirection direction, bool withBuffer) {
    const QString line = LogLine(xMessage, type, direction);
    syss_AppendServiceLog(line);
    if (withBuffer && rtl::UpperCase(rtl::Trim(gEODInitiated)) == QLatin1String("Y")) {
        syss_AppendBufferLog(syss_EODBufferLogFile(), line);
        if (gEODLogs) {
            gEODLogs->Add(line);
            while (gEODLogs->Count() > cHiddenMemoMaxLines) {
                gEODLogs->Delete(0);
            }
        }
    }
    if (ui::Memo* view = gLogView.data()) {
        view->AddLine(line);
        syss_TrimMemo(view, cVisibleMemoMaxLines);
        syss_ScrollMemoToBottom(view);
    }
    syss_PumpLogMessages();
}

// The stamp file's text. Every line reads the stamp, which changes about every two days: the file is
// read again only when its identity, size or times differ from those of the last read. A file changed
// less than a second before it was read is read again every time, since a change within the same tick
// of the file system's clock would leave its times as they were.
bool StampText(const QString& xStampFile, QString& xText) {
    struct Seen {
        QString file;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        timespec changed{};
        QString text;
    };
    static Seen seen;
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    struct stat info {};
    if (::stat(QFile::encodeName(xStampFile).constData(), &info) == 0 && seen.file == xStampFile &&
        seen.device == info.st_dev && seen.inode == info.st_ino && seen.size == info.st_size &&
        same(seen.modified, info.st_mtim) && same(seen.changed, info.st_ctim)) {
        xText = seen.text;
        return true;
    }
    seen = Seen{};
    QFile file(xStampFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    xText = QString::fromUtf8(bytes);
    struct stat read {};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto settled = [&now](const timespec& t) {
        return (now.tv_sec - t.tv_sec) * 1000000000LL + (now.tv_nsec - t.tv_nsec) > 1000000000LL;
    };
    if (::fstat(file.handle(), &read) == 0 && read.st_size == bytes.size() && settled(read.st_mtim) &&
        settled(read.st_ctim)) {
        seen = Seen{xStampFile, read.st_dev, read.st_ino, read.st_size, read.st_mtim, read.st_ctim, xText};
    }
    return true;
}

// The stamp text's first line as a date and time under the process formats.
bool ParseResetStamp(QString text, QDateTime& xResetAt) {
    xResetAt = QDateTime();
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    if (text.isEmpty()) {
        return false;
    }
    QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    if (firstLine.endsWith(QLatin1Char('\r'))) {
        firstLine.chop(1);
    }
    if (rtl::Trim(firstLine).isEmpty()) {
        return false;
    }
    QDateTime value;
    if (!rtl::TryStrToDateTime(firstLine, value)) {
        return false;
    }
    xResetAt = value;
    return true;
}

} // namespace

void syss_SetLogView(ui::Memo* xMemo) {
    gLogView = xMemo;
}

ui::Memo* syss_LogView() {
    return gLogView.data();
}

void syss_TSOWriteMemo(const QString& xMessage, TLogMessageType LogMessageType, TLogDirection LogDirection) {
    WriteLine(xMessage, LogMessageType, LogDirection, false);
}

void syss_WriteMemo(const QString& xMessage, TLogMessageType LogMessageType, TLogDirection LogDirection) {
    WriteLine(xMessage, LogMessageType, LogDirection, true);
}

QString syss_SanitizeLogMessage(const QString& xMessage) {
    return rtl::MaskPasswords(xMessage);
}

QString syss_ServiceLogFile() {
    if (rtl::Trim(gLogPath).isEmpty()) {
        return QString(); // no folder known yet: nothing is written to the working folder by accident
    }
    return gLogPath + LogBaseName() + QStringLiteral(".log");
}

QString syss_EODBufferLogFile() {
    if (rtl::Trim(gLogPath).isEmpty()) {
        return QString();
    }
    return gLogPath + LogBaseName() + QStringLiteral("-eod-buffer.log");
}

void syss_AppendServiceLog(const QString& xMessage) {
    AppendLine(syss_ServiceLogFile(), xMessage, QStringLiteral("Service log write failed: "));
}

void syss_AppendBufferLog(const QString& xFileName, const QString& xMessage) {
    AppendLine(xFileName, xMessage, QStringLiteral("Buffer log write failed: "));
}

void syss_MaintainLogRetention(const QString& xFileName) {
    if (rtl::Trim(xFileName).isEmpty()) {
        return;
    }
    const QString stampFile = syss_LogResetStampFile(xFileName);
    const QDateTime now = rtl::Now();
    QDateTime resetAt;
    if (!syss_ReadResetStamp(stampFile, resetAt)) {
        syss_WriteResetStamp(stampFile, now);
        return;
    }
    const qint64 retentionMs = qint64(cLogRetentionDays) * 86400000;
    if (WallClockMs(now) - WallClockMs(resetAt) >= retentionMs) {
        syss_ResetBufferLog(xFileName);
        syss_WriteResetStamp(stampFile, now);
    }
}

QString syss_LogResetStampFile(const QString& xFileName) {
    return xFileName + QStringLiteral(".reset-stamp");
}

bool syss_ReadResetStamp(const QString& xStampFile, QDateTime& xResetAt) {
    xResetAt = QDateTime();
    QString text;
    if (!StampText(xStampFile, text)) {
        return false;
    }
    // Every log line asks, and the text seldom changes: the last reading is kept, with the formats it
    // was read under.
    struct Reading {
        QString text;
        rtl::TFormatSettings formats;
        bool read;
        QDateTime value;
    };
    static std::optional<Reading> last;
    if (!last || last->text != text || !(last->formats == rtl::FormatSettings())) {
        QDateTime value;
        const bool read = ParseResetStamp(text, value);
        last = Reading{text, rtl::FormatSettings(), read, value};
    }
    xResetAt = last->value;
    return last->read;
}

void syss_WriteResetStamp(const QString& xStampFile, const QDateTime& xResetAt) {
    EnsureFolder(xStampFile);
    QFile file(xStampFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw rtl::EInOutError(QStringLiteral("Cannot write %1: %2").arg(xStampFile, file.errorString()));
    }
    const QByteArray content =
        QByteArrayLiteral("\xEF\xBB\xBF") +
        (rtl::FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), xResetAt) + QStringLiteral("\r\n"))
            .toUtf8();
    if (file.write(content) != content.size() || !file.flush()) {
        throw rtl::EInOutError(QStringLiteral("Cannot write %1: %2").arg(xStampFile, file.errorString()));
    }
}

void syss_ResetBufferLog(const QString& xFileName) {
    EnsureFolder(xFileName);
    QFile file(xFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw rtl::EInOutError(QStringLiteral("Cannot empty %1: %2").arg(xFileName, file.errorString()));
    }
}

void syss_TrimMemo(ui::Memo* xMemo, int32_t xMaxLines) {
    if (xMemo == nullptr) {
        return;
    }
    while (xMemo->LineCount() > xMaxLines) {
        xMemo->DeleteLine(0);
    }
}

void syss_ScrollMemoToBottom(ui::Memo* xMemo) {
    if (xMemo != nullptr) {
        xMemo->ScrollToBottom();
    }
}

void syss_PumpLogMessages() {
    if (gServiceMode) {
        return;
    }
    const uint32_t tick = rtl::GetTickCount();
    const uint32_t elapsed = tick - sLastLogPumpTick; // modulo 2^32: a wrapped tick count gives a large gap
    if (elapsed < cLogPumpIntervalMs) {
        return;
    }
    sLastLogPumpTick = tick;
    try {
        ui::Application::ProcessMessages();
    } catch (const std::exception& e) {
        rtl::OutputDebugString(QStringLiteral("Service log message pump failed: ") + rtl::ErrorMessage(e));
    }
}

#include "foundation/SysServerUtils.h"

#include "foundation/SysFuncGlobal.h"
#include "platform/os/FileState.h"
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
#include <sys/stat.h>

namespace {

// Cleared by Qt when the view goes, so a late line never touches a destroyed window.
QPointer<ui::Memo> gLogView;

QLatin1StringView TypePrefix(TLogMessageType type) {
    switch (type) {
    case lmtInformation:
        return QLatin1StringView(" ");
    case lmtWarning:
        return QLatin1StringView("? ");
    case lmtError:
        return QLatin1StringView("! ");
    }
    return QLatin1StringView();
}

QLatin1StringView DirectionPrefix(TLogDirection direction) {
    switch (direction) {
    case ldNone:
        return QLatin1StringView(" ");
    case ldIn:
        return QLatin1StringView("<- ");
    case ldOut:
        return QLatin1StringView("-> ");
    }
    return QLatin1StringView();
}

// A line's time as hh":"nn":"ss, written by hand: every line needs it, and a format pattern is read
// anew at each call.
struct TimeText {
    explicit TimeText(const QTime& t) { rtl::PutClockTime(chars, t); }
    QStringView View() const { return QStringView(chars, 8); }
    QChar chars[8];
};

// The last five characters of the date in the short date format: written by hand for the format that
// start-up sets, through the general formatting for any other.
void AppendMonthDay(QString& out, const QDate& date) {
    const rtl::TFormatSettings& formats = rtl::FormatSettings();
    if (formats.ShortDateFormat == QLatin1StringView("yyyy/mm/dd")) {
        QChar chars[5];
        QChar* at = chars;
        rtl::PutTwoDigits(at, date.month());
        *at++ = formats.DateSeparator;
        rtl::PutTwoDigits(at, date.day());
        out += QStringView(chars, 5);
    } else {
        out += rtl::DateToStr(date).right(5);
    }
}

QString LogLine(const QString& xMessage, TLogMessageType type, TLogDirection direction, const QDate& date,
                const TimeText& time) {
    const QString masked = syss_SanitizeLogMessage(xMessage);
    const QLatin1StringView typePrefix = TypePrefix(type);
    const QLatin1StringView directionPrefix = DirectionPrefix(direction);
    QString line;
    line.reserve(typePrefix.size() + directionPrefix.size() + 18 + masked.size());
    line += typePrefix;
    line += directionPrefix;
    line += QLatin1Char('[');
    AppendMonthDay(line, date);
    line += QLatin1Char('-');
    line += time.View();
    line += QLatin1StringView("]  ");
    line += masked;
    return line;
}

// The file's form of a log line, "[" time "] - " line CR LF in UTF-8, built in one array: most lines
// are ASCII and are copied as they are.
QByteArray FileLine(const TimeText& time, const QString& line) {
    QByteArray out(13 + line.size() + 2, Qt::Uninitialized);
    char* at = out.data();
    *at++ = '[';
    for (const QChar c : time.chars) {
        *at++ = char(c.unicode());
    }
    for (char c : {']', ' ', '-', ' '}) {
        *at++ = c;
    }
    const QChar* chars = line.constData();
    qsizetype i = 0;
    for (; i < line.size() && chars[i].unicode() < 0x80; ++i) {
        *at++ = char(chars[i].unicode());
    }
    if (i < line.size()) {
        out.truncate(at - out.constData());
        out += QStringView(line).sliced(i).toUtf8();
        out += "\r\n";
        return out;
    }
    *at++ = '\r';
    *at = '\n';
    return out;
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

// A log file's names, the encoded ones with them, made again only when the file's name changes.
struct LogTarget {
    void Name(const QString& xFileName) {
        if (known && xFileName == file && xFileName.isNull() == file.isNull()) {
            return;
        }
        known = true;
        file = xFileName;
        blank = rtl::Trim(xFileName).isEmpty();
        path = QFile::encodeName(xFileName);
        stampFile = syss_LogResetStampFile(xFileName);
        stampPath = QFile::encodeName(stampFile);
    }
    bool known = false;
    bool blank = true;
    QString file;
    QByteArray path;
    QString stampFile;
    QByteArray stampPath;
};

// The service log's name, made again only when one of the names it is made of changes.
const QString& ServiceLogFileNow() {
    static bool known = false;
    static QString logPath, logFile, exeName, name;
    if (!known || logPath != gLogPath || logFile != gLogFile || exeName != gEXEName) {
        known = true;
        logPath = gLogPath;
        logFile = gLogFile;
        exeName = gEXEName;
        name = syss_ServiceLogFile();
    }
    return name;
}

// Wall-clock milliseconds, as the original's date-time arithmetic counts them (no time-zone shifts).
qint64 WallClockMs(const QDateTime& t) {
    return t.date().toJulianDay() * qint64(86400000) + t.time().msecsSinceStartOfDay();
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

// Reads the stamp. Every line asks, and the stamp changes about every two days: one stat tells whether
// the file is still the one last read (its identity, size and times) and then the last reading stands,
// as long as the formats it was read under stay. A file changed less than a second before it was read
// is read again every time, since a change within the same tick of the file system's clock would leave
// its times as they were.
bool ReadStamp(const QString& xStampFile, const QByteArray& path, QDateTime& xResetAt) {
    struct Seen {
        bool valid = false;
        QByteArray path;
        os::FileState file;
        rtl::TFormatSettings formats;
        bool read = false;
        QDateTime value;
    };
    static Seen seen;
    os::FileState current;
    if (seen.valid && os::FileState::Read(path.constData(), current) && current == seen.file &&
        seen.path == path && seen.formats == rtl::FormatSettings()) {
        xResetAt = seen.value;
        return seen.read;
    }
    seen.valid = false;
    xResetAt = QDateTime();
    QFile file(xStampFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    const bool read = ParseResetStamp(QString::fromUtf8(bytes), xResetAt);
    struct stat after {};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto settled = [&now](const timespec& t) {
        return (now.tv_sec - t.tv_sec) * 1000000000LL + (now.tv_nsec - t.tv_nsec) > 1000000000LL;
    };
    if (::fstat(file.handle(), &after) == 0 && after.st_size == bytes.size() && settled(after.st_mtim) &&
        settled(after.st_ctim)) {
        seen = Seen{true, path, os::FileState::Of(after), rtl::FormatSettings(), read, xResetAt};
    }
    return read;
}

void MaintainRetention(const LogTarget& target, const QDateTime& now) {
    QDateTime resetAt;
    if (!ReadStamp(target.stampFile, target.stampPath, resetAt)) {
        syss_WriteResetStamp(target.stampFile, now);
        return;
    }
    const qint64 retentionMs = qint64(cLogRetentionDays) * 86400000;
    if (WallClockMs(now) - WallClockMs(resetAt) >= retentionMs) {
        syss_ResetBufferLog(target.file);
        syss_WriteResetStamp(target.stampFile, now);
    }
}

void AppendLine(const LogTarget& target, const QDateTime& now, const QByteArray& fileLine,
                QLatin1StringView failureText) {
    if (target.blank) {
        return;
    }
    try {
        // The folder is made where a write finds it missing: looking for it first would cost every line.
        MaintainRetention(target, now);
        if (!sfg_AppendLogFile(target.file, target.path, fileLine)) {
            EnsureFolder(target.file);
            if (!sfg_AppendLogFile(target.file, target.path, fileLine)) {
                throw rtl::EInOutError(QStringLiteral("Cannot open %1").arg(target.file));
            }
        }
    } catch (const std::exception& e) {
        rtl::OutputDebugString(failureText + rtl::ErrorMessage(e));
    }
}

constexpr QLatin1StringView kServiceLogFailed("Service log write failed: ");
constexpr QLatin1StringView kBufferLogFailed("Buffer log write failed: ");

bool EndOfDayInitiated() {
    return !gEODInitiated.isEmpty() && rtl::UpperCase(rtl::Trim(gEODInitiated)) == QLatin1String("Y");
}

// One clock read gives the line's stamp, the file line's time and the retention's now.
void WriteLine(const QString& xMessage, TLogMessageType type, TLogDirection direction, bool withBuffer) {
    const QDateTime now = rtl::Now();
    const TimeText time(now.time());
    const QString line = LogLine(xMessage, type, direction, now.date(), time);
    const QByteArray fileLine = FileLine(time, line);
    static LogTarget service;
    service.Name(ServiceLogFileNow());
    AppendLine(service, now, fileLine, kServiceLogFailed);
    if (withBuffer && EndOfDayInitiated()) {
        static LogTarget buffer;
        buffer.Name(syss_EODBufferLogFile());
        AppendLine(buffer, now, fileLine, kBufferLogFailed);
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
    const QDateTime now = rtl::Now();
    LogTarget target;
    target.Name(syss_ServiceLogFile());
    AppendLine(target, now, FileLine(TimeText(now.time()), xMessage), kServiceLogFailed);
}

void syss_AppendBufferLog(const QString& xFileName, const QString& xMessage) {
    const QDateTime now = rtl::Now();
    LogTarget target;
    target.Name(xFileName);
    AppendLine(target, now, FileLine(TimeText(now.time()), xMessage), kBufferLogFailed);
}

void syss_MaintainLogRetention(const QString& xFileName) {
    if (rtl::Trim(xFileName).isEmpty()) {
        return;
    }
    LogTarget target;
    target.Name(xFileName);
    MaintainRetention(target, rtl::Now());
}

QString syss_LogResetStampFile(const QString& xFileName) {
    return xFileName + QStringLiteral(".reset-stamp");
}

bool syss_ReadResetStamp(const QString& xStampFile, QDateTime& xResetAt) {
    return ReadStamp(xStampFile, QFile::encodeName(xStampFile), xResetAt);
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

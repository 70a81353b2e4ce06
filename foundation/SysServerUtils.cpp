/*
 * Routes each log event to its sinks: the service log file, the end-of-day buffer file with its
 * hidden list, an on-screen memo and the journal. syss_Log reads the clock once, masks passwords
 * and formats one line. Bare events go only to the service log; other events also reach the view
 * and, when flagged while end of day is initiated, the buffer. Before each append, a reset stamp
 * beside the file is checked, and the file is emptied once cLogRetentionDays have passed. The
 * journal sink runs even for events that are not logged, and the throttled message pump runs last,
 * only for logged events that are not bare.
 */
#include "foundation/SysServerUtils.h"

#include "foundation/SysFuncGlobal.h"
#include "foundation/SysJournal.h"
#include "platform/os/UniqueFd.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Memo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <fcntl.h>
#include <unistd.h>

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

QString LogLine(const QString& xMasked, TLogMessageType type, TLogDirection direction, const QDate& date,
                const QString& time) {
    // An error going out at 14:03:22 gives "! -> [" + the date text's last five characters +
    // "-14:03:22]  " + the masked text.
    return TypePrefix(type) + DirectionPrefix(direction) + QLatin1Char('[') + rtl::DateToStr(date).right(5) +
           QLatin1Char('-') + time + QLatin1StringView("]  ") + xMasked;
}

// The file's form of a log line: "[" time "] - " line CR LF, in UTF-8.
QByteArray FileLine(const QString& time, const QString& line) {
    return (QLatin1Char('[') + time + QLatin1StringView("] - ") + line + rtl::kLineBreak).toUtf8();
}

QString ClockTime(const QDateTime& now) {
    // PutClockTime must fill exactly the eight uninitialized characters; anything it leaves
    // unwritten stays as garbage in the text.
    QString text(8, Qt::Uninitialized);
    rtl::PutClockTime(text.data(), now.time());
    return text;
}

QString LogBaseName() {
    // A blank gLogFile falls back to the program's name as the log's base name.
    return rtl::Trim(gLogFile).isEmpty() ? gEXEName : gLogFile;
}

void EnsureFolder(const QString& xFileName) {
    const QString folder = QFileInfo(xFileName).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        throw rtl::EInOutError(QStringLiteral("Cannot create folder %1").arg(folder));
    }
}

// Wall-clock milliseconds, as the original's date-time arithmetic counts them (no time-zone shifts).
qint64 WallClockMs(const QDateTime& t) {
    // Julian day times 86,400,000 plus the milliseconds into the day. Time zones and summer time
    // are ignored, so 23:00 on one day to 01:00 on the next counts as 7,200,000 ms.
    return t.date().toJulianDay() * qint64(86400000) + t.time().msecsSinceStartOfDay();
}

// The stamp text's first line as a date and time under the process formats.
bool ParseResetStamp(const QString& text, QDateTime& xResetAt) {
    // A leading byte-order mark, everything after the first line and a trailing CR are stripped. A
    // blank or unparsable line returns false and leaves xResetAt invalid.
    xResetAt = QDateTime();
    QStringView line(text);
    if (line.startsWith(QChar(0xFEFF))) {
        line = line.sliced(1);
    }
    if (const qsizetype end = line.indexOf(QLatin1Char('\n')); end >= 0) {
        line = line.first(end);
    }
    if (line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    if (rtl::TrimmedView(line).isEmpty()) {
        return false;
    }
    QDateTime value;
    if (!rtl::TryStrToDateTime(line, value)) {
        return false;
    }
    xResetAt = value;
    return true;
}

// Every line reads it: a few bytes, read without a buffer of its own.
bool ReadStamp(const QString& xStampFile, QDateTime& xResetAt) {
    xResetAt = QDateTime();
    const os::UniqueFd fd(::open(QFile::encodeName(xStampFile).constData(), O_RDONLY | O_CLOEXEC));
    // A stamp file that is missing or cannot be opened reads as having no stamp.
    if (!fd) {
        return false;
    }
    QByteArray bytes;
    char chunk[256];
    // A short read of a file is its end: a stamp takes one read, and the read that would find the end goes.
    for (ssize_t n; (n = ::read(fd.Get(), chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, qsizetype(n));
        if (n < ssize_t(sizeof chunk)) {
            break;
        }
    }
    return ParseResetStamp(QString::fromUtf8(bytes), xResetAt);
}

void MaintainRetention(const QString& xFileName, const QDateTime& now) {
    const QString stampFile = syss_LogResetStampFile(xFileName);
    QDateTime resetAt;
    // With no readable stamp, one is written with the current time and the file is left alone, so
    // the retention period starts from the first line written.
    if (!ReadStamp(stampFile, resetAt)) {
        syss_WriteResetStamp(stampFile, now);
        return;
    }
    const qint64 retentionMs = qint64(cLogRetentionDays) * 86400000;
    // With a retention of 2 days, a stamp at 10:00 on day 1 and a line at 10:00 on day 3 gives a
    // difference equal to the period. The file is emptied and the stamp restarts.
    if (WallClockMs(now) - WallClockMs(resetAt) >= retentionMs) {
        syss_ResetBufferLog(xFileName);
        syss_WriteResetStamp(stampFile, now);
    }
}

void AppendLine(const QString& xFileName, const QDateTime& now, const QByteArray& fileLine,
                QLatin1StringView failureText) {
    // A blank name, as when no log folder is known, writes nothing.
    if (rtl::Trim(xFileName).isEmpty()) {
        return;
    }
    try {
        // The folder is made where a write finds it missing: looking for it first would cost every line.
        MaintainRetention(xFileName, now);
        const QByteArray path = QFile::encodeName(xFileName);
        // The first append is tried without checking the folder. On failure the folder is made and
        // the append retried once. A second failure, or an exception from the retention step
        // (which skips this line's append), ends up on stderr with the sink's prefix, so logging
        // never throws to its caller.
        if (!sfg_AppendLogFile(xFileName, path, fileLine)) {
            EnsureFolder(xFileName);
            if (!sfg_AppendLogFile(xFileName, path, fileLine)) {
                throw rtl::EInOutError(QStringLiteral("Cannot open %1").arg(xFileName));
            }
        }
    } catch (const std::exception& e) {
        rtl::OutputDebugString(failureText + rtl::ErrorMessage(e));
    }
}

constexpr QLatin1StringView kServiceLogFailed("Service log write failed: ");
constexpr QLatin1StringView kBufferLogFailed("Buffer log write failed: ");

bool EndOfDayInitiated() {
    // "Y" after trimming counts in any case; any other value, or an empty one, means end of day is
    // not initiated.
    return !gEODInitiated.isEmpty() && rtl::UpperCase(rtl::Trim(gEODInitiated)) == QLatin1String("Y");
}

// The file sinks: the service log, and the end-of-day buffer with its hidden list.
void ToFiles(const TLogEvent& event, const QDateTime& now, const QString& time, const QString& line) {
    const QByteArray fileLine = FileLine(time, line);
    AppendLine(syss_ServiceLogFile(), now, fileLine, kServiceLogFailed);
    // The buffer takes only events flagged EndOfDayBuffer, as syss_WriteMemo sets. The hidden list
    // drops its oldest lines until at most cHiddenMemoMaxLines remain.
    if (event.EndOfDayBuffer && EndOfDayInitiated()) {
        AppendLine(syss_EODBufferLogFile(), now, fileLine, kBufferLogFailed);
        if (gEODLogs) {
            gEODLogs->Add(line);
            while (gEODLogs->Count() > cHiddenMemoMaxLines) {
                gEODLogs->Delete(0);
            }
        }
    }
}

void ToView(const QString& line) {
    // The QPointer reads null once the view is destroyed, so events are still logged to files with
    // no view.
    if (ui::Memo* view = gLogView.data()) {
        view->AddLine(line);
        syss_TrimMemo(view, cVisibleMemoMaxLines);
        syss_ScrollMemoToBottom(view);
    }
}

// The journal sink; its stderr masks what it writes.
void ToJournal(const TLogEvent& event) {
    // JournalText replaces Text only when it is null. An empty but non-null JournalText is sent
    // empty.
    const QString& text = event.JournalText.isNull() ? event.Text : event.JournalText;
    switch (event.Journal) {
    case ljNone:
        return;
    case ljReport:
        // A report is kept for sj_Reason and also echoed to stderr as it stands.
        sj_NoteReport(text);
        rtl::OutputDebugString(text);
        return;
    case ljVisitFailure:
        sj_VisitFailed(text);
        return;
    case ljFailure:
        sj_Failure(text);
        return;
    }
}

TLogEvent Event(const QString& text, TLogMessageType type, TLogDirection direction,
                TLogJournal journal = ljNone, const QString& journalText = QString()) {
    TLogEvent event;
    event.Text = text;
    event.Type = type;
    event.Direction = direction;
    event.Journal = journal;
    event.JournalText = journalText;
    return event;
}

} // namespace

void syss_SetLogView(ui::Memo* xMemo) {
    gLogView = xMemo;
}

ui::Memo* syss_LogView() {
    return gLogView.data();
}

void syss_Log(const TLogEvent& xEvent) {
    if (xEvent.Logged) {
        // One clock read gives the line's stamp, the file line's time and the retention's now.
        const QDateTime now = rtl::Now();
        const QString time = ClockTime(now);
        const QString masked = syss_SanitizeLogMessage(xEvent.Text);
        if (xEvent.Bare) {
            // A bare line bypasses the type and direction prefixes, the buffer and the view, and
            // goes only to the service log in file form.
            AppendLine(syss_ServiceLogFile(), now, FileLine(time, masked), kServiceLogFailed);
        } else {
            const QString line = LogLine(masked, xEvent.Type, xEvent.Direction, now.date(), time);
            ToFiles(xEvent, now, time, line);
            ToView(line);
        }
    }
    // The journal is reached even when Logged is false; this is how syss_JournalVisitFailure
    // writes to the journal alone.
    ToJournal(xEvent);
    if (xEvent.Logged && !xEvent.Bare) {
        syss_PumpLogMessages();
    }
}

void syss_TSOWriteMemo(const QString& xMessage, TLogMessageType LogMessageType, TLogDirection LogDirection) {
    syss_Log(Event(xMessage, LogMessageType, LogDirection));
}

// This differs from syss_TSOWriteMemo only in flagging the event for the end-of-day buffer.
void syss_WriteMemo(const QString& xMessage, TLogMessageType LogMessageType, TLogDirection LogDirection) {
    TLogEvent event = Event(xMessage, LogMessageType, LogDirection);
    event.EndOfDayBuffer = true;
    syss_Log(event);
}

void syss_VisitFailure(const QString& xLogText, const QString& xJournalText, TLogMessageType LogMessageType) {
    // The log line and the journal text can differ; with a null xJournalText, the journal gets
    // xLogText.
    syss_Log(Event(xLogText, LogMessageType, ldNone, ljVisitFailure, xJournalText));
}

void syss_JournalVisitFailure(const QString& xJournalText) {
    // The event is not logged, so only the visit's journal failure list receives the text.
    TLogEvent event = Event(QString(), lmtError, ldNone, ljVisitFailure, xJournalText);
    event.Logged = false;
    syss_Log(event);
}

void syss_Failure(const QString& xLogText, const QString& xJournalText, TLogMessageType LogMessageType) {
    syss_Log(Event(xLogText, LogMessageType, ldNone, ljFailure, xJournalText));
}

void syss_Report(const QString& xLine, bool xLogged, bool xBare) {
    // Every report is an error-type line, and it goes to the journal as a report whatever xLogged
    // and xBare are.
    TLogEvent event = Event(xLine, lmtError, ldNone, ljReport);
    event.Bare = xBare;
    event.Logged = xLogged;
    syss_Log(event);
}

void syss_WatchBoxes() {
    // Nobody reads the box unattended: the service log keeps what it said, above the line of what it caused.
    ui::SetBoxLineSink([](const QString& line) { syss_Report(line, ui::Application::Unattended(), false); });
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
    // This uses the same folder and base name as the service log, with its own suffix, so each
    // file has its own reset stamp.
    return gLogPath + LogBaseName() + QStringLiteral("-eod-buffer.log");
}

void syss_MaintainLogRetention(const QString& xFileName) {
    // This runs the same retention check as an append, with its own clock read. Unlike an append,
    // its exceptions reach the caller.
    if (!rtl::Trim(xFileName).isEmpty()) {
        MaintainRetention(xFileName, rtl::Now());
    }
}

QString syss_LogResetStampFile(const QString& xFileName) {
    return xFileName + QStringLiteral(".reset-stamp");
}

bool syss_ReadResetStamp(const QString& xStampFile, QDateTime& xResetAt) {
    return ReadStamp(xStampFile, xResetAt);
}

void syss_WriteResetStamp(const QString& xStampFile, const QDateTime& xResetAt) {
    EnsureFolder(xStampFile);
    QFile file(xStampFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw rtl::EInOutError(QStringLiteral("Cannot write %1: %2").arg(xStampFile, file.errorString()));
    }
    // A byte-order mark and a CR LF surround the stamp, and ParseResetStamp strips both when
    // reading it back.
    const QByteArray content =
        QByteArrayLiteral("\xEF\xBB\xBF") +
        (rtl::FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), xResetAt) + QStringLiteral("\r\n"))
            .toUtf8();
    // A short write or a failed flush throws, just as a failed open does.
    if (file.write(content) != content.size() || !file.flush()) {
        throw rtl::EInOutError(QStringLiteral("Cannot write %1: %2").arg(xStampFile, file.errorString()));
    }
}

void syss_ResetBufferLog(const QString& xFileName) {
    EnsureFolder(xFileName);
    QFile file(xFileName);
    // Opening with Truncate is what empties the file; QFile's destructor closes it again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw rtl::EInOutError(QStringLiteral("Cannot empty %1: %2").arg(xFileName, file.errorString()));
    }
}

void syss_TrimMemo(ui::Memo* xMemo, int32_t xMaxLines) {
    if (xMemo == nullptr) {
        return;
    }
    // Lines are removed from the top, so the newest xMaxLines lines stay.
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
    // In service mode the pump never runs. Otherwise ProcessMessages runs at most once per
    // cLogPumpIntervalMs, and any exception it throws goes to stderr instead of back through the
    // logging call.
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

#pragma once

// The service's logger: each event is told once, through syss_Log, which masks and stamps its line once
// and hands it to its sinks: the log file under LOGS/ (and the end-of-day buffer), the main window's log
// view and the journal on stderr (SysJournal), each taking the lines meant for it. Then the window may
// process its messages (throttled).

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace ui {
class Memo;
}

// Of a fixed width: an event keeps whatever value a caller gave, and the line shows an unknown one as blank.
enum TLogMessageType : int { lmtInformation = 0, lmtWarning = 1, lmtError = 2 };
enum TLogDirection : int { ldNone = 0, ldIn = 1, ldOut = 2 };

inline constexpr int32_t cVisibleMemoMaxLines = 500;
inline constexpr int32_t cHiddenMemoMaxLines = 500;
inline constexpr uint32_t cLogPumpIntervalMs = 250;
inline constexpr int32_t cLogRetentionDays = 2;

inline uint32_t sLastLogPumpTick = 0;

// The main window registers its log view here (nullptr when it goes); the writer knows no window.
void syss_SetLogView(ui::Memo* xMemo);
ui::Memo* syss_LogView();

// What the journal makes of an event.
enum TLogJournal {
    ljNone = 0,     // nothing: the log alone
    ljReport,       // a report's line, on stderr as it stands, noted as the reason of a failure it causes
    ljVisitFailure, // a failure of the store's visit, carried by the visit's one "FAILURE: " line
    ljFailure,      // a failure outside a visit: its own "FAILURE: " line at once
};

struct TLogEvent {
    // The log's and the view's words.
    QString Text;
    TLogMessageType Type = lmtInformation;
    TLogDirection Direction = ldNone;
    // The end-of-day buffer keeps the line too while an end of day runs.
    bool EndOfDayBuffer = false;
    // The file takes the text after its time alone, without type, direction and date, and the view
    // leaves it out: an error report's line.
    bool Bare = false;
    // False where the log has no line for the event: it has told it already in its own words.
    bool Logged = true;
    TLogJournal Journal = ljNone;
    // The journal's words where they differ from the log's: null for the same.
    QString JournalText;
};

void syss_Log(const TLogEvent& xEvent);

// Progress and outcome lines, without and with the end-of-day buffer.
void syss_TSOWriteMemo(const QString& xMessage, TLogMessageType LogMessageType, TLogDirection LogDirection);
void syss_WriteMemo(const QString& xMessage, TLogMessageType LogMessageType, TLogDirection LogDirection);
// A failure of the store's visit, in the log's words and in the journal's.
void syss_VisitFailure(const QString& xLogText, const QString& xJournalText,
                       TLogMessageType LogMessageType = lmtError);
// A failure of the store's visit that the log has told already, in its own words.
void syss_JournalVisitFailure(const QString& xJournalText);
// A report's line (a box's, an error report's): noted in the journal as the reason of what it causes, and
// in the log where xLogged (xBare: see TLogEvent).
void syss_Report(const QString& xLine, bool xLogged, bool xBare);
// A failure outside a visit: a halt, a start-up that stopped, a marking owed to a store that went.
void syss_Failure(const QString& xLogText, const QString& xJournalText,
                  TLogMessageType LogMessageType = lmtError);
// Each box's line is an event: a report in the journal, and, when nobody answers the boxes, a log line.
void syss_WatchBoxes();
QString syss_SanitizeLogMessage(const QString& xMessage);
QString syss_ServiceLogFile();
QString syss_EODBufferLogFile();
void syss_MaintainLogRetention(const QString& xFileName);
QString syss_LogResetStampFile(const QString& xFileName);
bool syss_ReadResetStamp(const QString& xStampFile, QDateTime& xResetAt);
void syss_WriteResetStamp(const QString& xStampFile, const QDateTime& xResetAt);
void syss_ResetBufferLog(const QString& xFileName);
void syss_TrimMemo(ui::Memo* xMemo, int32_t xMaxLines);
void syss_ScrollMemoToBottom(ui::Memo* xMemo);
void syss_PumpLogMessages();

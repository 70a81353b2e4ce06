#pragma once

// The service log: every progress, outcome and error line goes to the log file under LOGS/, to the
// main window's log view and lets the window process its messages (throttled).

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace ui {
class Memo;
}

enum TLogMessageType { lmtInformation = 0, lmtWarning = 1, lmtError = 2 };
enum TLogDirection { ldNone = 0, ldIn = 1, ldOut = 2 };

inline constexpr int32_t cVisibleMemoMaxLines = 500;
inline constexpr int32_t cHiddenMemoMaxLines = 500;
inline constexpr uint32_t cLogPumpIntervalMs = 250;
inline constexpr int32_t cLogRetentionDays = 2;

inline uint32_t sLastLogPumpTick = 0;

// The main window registers its log view here (nullptr when it goes); the writer knows no window.
void syss_SetLogView(ui::Memo* xMemo);
ui::Memo* syss_LogView();

void syss_TSOWriteMemo(const QString& xMessage, TLogMessageType LogMessageType, TLogDirection LogDirection);
void syss_WriteMemo(const QString& xMessage, TLogMessageType LogMessageType, TLogDirection LogDirection);
QString syss_SanitizeLogMessage(const QString& xMessage);
QString syss_ServiceLogFile();
QString syss_EODBufferLogFile();
void syss_AppendServiceLog(const QString& xMessage);
void syss_AppendBufferLog(const QString& xFileName, const QString& xMessage);
void syss_MaintainLogRetention(const QString& xFileName);
QString syss_LogResetStampFile(const QString& xFileName);
bool syss_ReadResetStamp(const QString& xStampFile, QDateTime& xResetAt);
void syss_WriteResetStamp(const QString& xStampFile, const QDateTime& xResetAt);
void syss_ResetBufferLog(const QString& xFileName);
void syss_TrimMemo(ui::Memo* xMemo, int32_t xMaxLines);
void syss_ScrollMemoToBottom(ui::Memo* xMemo);
void syss_PumpLogMessages();

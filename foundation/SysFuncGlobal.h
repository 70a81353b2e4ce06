#pragma once

// Process-wide state of the program and the shared helpers. One thread: nothing is guarded.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "foundation/SysDataModel.h"
#include "platform/rtl/StringList.h"

class QPainter;
class QRect;
namespace db {
class Field;
}

// Program identity and paths. Paths use "/" and end in "/".
inline QString gEXEPath;
inline QString gEXEName;
inline QString gEXETitle;
inline QString gVersion;
inline QString gSystemVersion;
inline QString gPCName;
inline QString gSvrName;
inline QString gSuite;
inline QString gTempPath, gSQLPath, gLogPath, gPDFPath;
// Base name of the service log; the program's own name when unattended, so that the error dialog's
// service-mode lines land in the service log file.
inline QString gLogFile;
inline QString gMACAddress, gSerialID, gWindowsUser, gIPAddress;

// Configuration file: section System.
inline QString gRegFmt;
// Section Common.
inline QString gCmnHost, gCmnUser, gCmnPswd, gCmnDBName, gCmnConnector, gCmnAzure, gSvrCatCode;
// Section Local (till database, never connected).
inline QString gLocHost, gLocUser, gLocPswd, gLocDBName, gLocConnector, gLocAzure, gLocStandAlone;
// Section Till.
inline QString gVTAConnector, gTillHost, gTillUser, gTillPswd, gTillDBName, gTillAllowDBConnect, gTillAzure;
inline QString gFixIP, gHawkEye, gPoleAttached, gPolePort, gPoleBaudRate, gPoleStopBits, gPoleByteSize,
    gPoleParity;
inline QString gScaleAttached, gScalePort, gScaleBaudRate, gScaleDataBits, gScaleStopBits, gScaleParity,
    gScaleMachine;
inline QString gSignPad, gSignPadType, gTillLoginWH, gTillCardDeviceType, gTillCardDeviceID;
inline QString gTillAltPrinter1, gTillAltPrinter2, gTillAltPrinter3;
// Section HelpDevice.
inline QString gCGActive, gCGInitSettings, gCGUseComm, gCGComPort, gCGUseIP, gCGIPAddress, gCGIPPort;
inline QString gRevmaxActive, gRevmaxURL, gBDActive, gBDDeviceCode, gBDDeviceName;

// The store database being served.
inline QString gDBConnector, gDBHost, gDBDBase, gDBUser, gDBPswd, gDBDisplayName, gDBOnAzure;
// Copies of the last connection strings built.
inline QString gCmnString, gVtaString, gLocString;

// Company and branch.
inline QString gCO, gBranch;
inline QString gCOName, gCOBusAdd1, gCOBusAdd2, gCOBusAdd3, gCOBusAdd4, gCOPhone, gCOFax, gCOEMail;
inline QString gCORegNo, gCOVatNo, gCOWebSite, gCOBankName, gCOBranchCode, gCOAccNo;
inline QString gCOBranchName, gCOAccName;
inline QString gCOPostAdd1, gCOPostAdd2, gCOPostAdd3, gCOPostAdd4, gCmbCO;
inline QString gBRName, gBRShortName, gBRBusAdd1, gBRBusAdd2, gBRBusAdd3, gBRBusAdd4, gBRPhone, gBRFax,
    gBRWebSite;
inline QString gBRPostAdd1, gBRPostAdd2, gBRPostAdd3, gBRPostAdd4, gBROnline, gBRType, gBRTrading,
    gBRCategory;
inline QString gCmbBranch;
inline QString gBREMail, gBRRegNo, gBRVATNo, gBRBankName, gBRBranchName, gBRBranchCode, gBRAccNo, gBRAccName;
inline QString gPrtFmt, gPrtCOName, gPrtCOTel, gPrtCOFax, gPrtCOEMail, gPrtCOAdd1, gPrtCOAdd2, gPrtCOAdd3,
    gPrtCOAdd4;

// Signed-in user, period and refresh flag (the rest of the user's context is in SysFuncVantora).
inline QString gUserCode, gUserName, gDefaultPrinter, gUseSession;
inline int32_t gAP = 0;
inline QString gAPFrom, gAPTo;
inline int32_t gErrorCode = 0;
inline bool gMainRefresh = false;

// Error state and scratch out-values.
inline QString gErrorMsg, gErrorComment, gErrorLogMsg;
inline QString gSParam1, gSParam2, gSParam3, gSParam4, gSParam5, gSParam6, gSParam7, gSParam8, gSParam9,
    gSParam10, gSParam11, gSParam12, gSParam13, gSParam14, gSParam15;
inline int32_t gIParam1 = 0, gIParam2 = 0, gIParam3 = 0, gIParam4 = 0, gIParam5 = 0, gIParam6 = 0,
               gIParam7 = 0, gIParam8 = 0, gIParam9 = 0, gIParam10 = 0, gIParam11 = 0, gIParam12 = 0;
inline double gDParam1 = 0, gDParam2 = 0, gDParam3 = 0, gDParam4 = 0, gDParam5 = 0, gDParam6 = 0,
              gDParam7 = 0, gDParam8 = 0, gDParam9 = 0, gDParam10 = 0, gDParam11 = 0, gDParam12 = 0;
inline bool gBParam1 = false, gBParam2 = false, gBParam3 = false, gBParam4 = false, gBParam5 = false,
            gBParam6 = false;
// Service mode: on when the program runs unattended (no error dialog, no log pump).
inline bool gServiceMode = false;
inline QString gEODInitiated;
inline QString gStatusMsg1, gStatusMsg2, gStatusMsg3, gStatusMsg4, gStatusMsg5, gStatusMsg6;
inline QString gStatusType1, gStatusType2, gStatusType3, gStatusType4, gStatusType5, gStatusType6;

// E-mail and report settings.
inline bool gEmailAlerts = false, gEmailSMTPUseSSL = false, gEmailSMTPUseStartTLS = false;
inline int32_t gEmailSMTPPort = 0;
inline QString gEmailSMTPHost, gEmailSMTPUser, gEmailSMTPPass, gEmailSMTPAuthType;
inline QString gEmailSMTPEmailFrom, gEmailSMTPEmailFromName, gEmailSMTPEmailTo;
inline QString gRepName, gRepDesc, gImagePath;

// SQL buffers and the end-of-day log copy; they exist from start-up to the end of the program.
inline std::unique_ptr<rtl::TStringList> gSQL, gSQL2, gEODLogs;

// The owning lists.
inline std::unique_ptr<TObjectList<TOpenForm>> gOpenForms;
inline std::unique_ptr<TObjectList<TReportCriterion>> gReportCriteria;
inline std::unique_ptr<TObjectList<TReportCriterion>> gSelectCriteria;
inline std::unique_ptr<TObjectList<TSelectionList>> gSelectionList;
inline std::unique_ptr<TObjectList<TVatRate>> gVatRates;
inline std::unique_ptr<TObjectList<TParameter>> gParameters;
inline std::unique_ptr<TObjectList<TAccessRule>> gAccessRules;
inline std::unique_ptr<TObjectList<TRepAccessRule>> gRepAccessRules;

// Start-up initialisation of the process-wide state; nothing is made on disk.
void sfg_InitGlobalVars();
// The working folders beside the executable (TEMP, SQL, LOGS, PDF, Upgrades, Session), made when missing:
// once the instance lock is held, since until then they may be another instance's.
void sfg_MakeWorkingFolders();
// Sets up the alert mailer through gEmailSystemInit.
void sfg_InitEmailSystem();
// The alert mailer is the mail module's, a floor above: the program registers the mail module's routine
// that makes the one mailer (once) and hands it the company, branch, title and recipient of these globals.
// Nothing registered: no mailer.
inline void (*gEmailSystemInit)() = nullptr;
bool sfg_Extract_SSL_Libraries();
bool sfg_IsFileInUse(const QString& xFileName);
// Clean-up at program end.
void sfg_FreeGlobalVars();

// The suite's configuration file, read into the process-wide variables; false, with nothing changed, when
// it is missing or cannot be read. For a file that is there but cannot be read (it, or a folder of its
// path that cannot be entered), xUnreadable gets the system's reason, such as "Permission denied".
bool sfg_ReadSysReg(QString* xUnreadable = nullptr);
// The folder where sfg_ReadSysReg looks for the file, and the file's full name.
QString sfg_SysRegFolder();
QString sfg_SysRegFile();
QString sfg_BuildUNIConnectionStr(const QString& xServer, const QString& xDBase, const QString& xUser,
                                  const QString& xPswd, const QString& xProvider, const QString& xIsAzure);

QString sfg_PADL(const QString& xString, QChar xChar, int32_t xLength);

// Error reports.
void sfg_ErrorDlg(const QString& xErrorNo, const QString& xMessage, const QString& xPrgName,
                  const QString& xRoutine);
bool sfg_GetErrorMessage(int32_t xErrorNo);
void sfg_WriteLogFile(const QString& xFileName, const QString& xAppend, const QString& xMessage);
// A line already in the form sfg_WriteLogFile gives it ("[" time "] - " message CR LF, UTF-8), appended
// to the file (xPath, its encoded name) or starting it. False, with nothing written, when the file's
// folder does not exist.
bool sfg_AppendLogFile(const QString& xFileName, const QByteArray& xPath, const QByteArray& xFileLine);
QString sfg_Time();
void sfg_ResetParamFields(const QString& xType);

// Date, text, SQL-buffer and display helpers.
// The process's own date and number formats, set at start-up; the machine's regional settings are left
// alone.
void SetProcessFormats();
QString sfg_GetServerDate();
QString sfg_Date(int32_t xAddDays);
// The server's date now, from sfg_Date's last read: the server's clock then moved on by the local clock's
// time since (or, when the read gave no clock, by the local days since); empty before any read.
// For a date that may not wait for the server.
QString sfg_LastServerDate();
// sfg_Date's two steps: from the server date's text (as sfg_GetServerDate gives it), and from the read's
// field, which gives what its text would.
QString sfg_DateFromServerText(const QString& xServerDate, int32_t xAddDays);
QString sfg_DateFromServerClock(const db::Field& xClock, int32_t xAddDays);
bool sfg_AddSQL(QString xSQL, const QString& xFunction);
void sfg_ClearSQL();
// Statements written straight into one entry of the SQL buffer, in its form (each statement ends with
// " ;", a line break between them), for statements that each carry a batch's long texts: each is then
// copied once.
class TSQLWriter {
public:
    explicit TSQLWriter(qsizetype xReserve = 0) { fText.reserve(xReserve); }
    // The text the next statement is appended to.
    QString& Next();
    // The statements written go to the buffer (xFunction as sfg_AddSQL's); none, nothing.
    void Add(const QString& xFunction = QString());

private:
    QString fText;
};
QString sfg_StripCode(const QString& xString, const QString& xCheckChar, const QString& xKeepSpace);
QString sfg_StripCodeSpace(const QString& xString);
QString QuotedStrArray(const QStringList& xValues);
double sfg_RoundTo(double xValue, int32_t xDecimal);
int32_t sfg_TimeToSec(const QString& xTime);
void sfg_SetCursor(const QString& xType);
// Paints one owner-drawn status-bar panel from the message slots; panel 1 may be a button panel.
void sfg_StatusBarDisplay(QPainter& xCanvas, bool xPanel1IsButton, int32_t xPanelIndex, const QRect& xRect);

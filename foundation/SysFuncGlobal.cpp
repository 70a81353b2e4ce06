/*
 * Process-wide start-up state and shared helpers. sfg_InitGlobalVars sets paths, machine identity,
 * default connectors, the SQL buffers and the owning lists. sfg_ReadSysReg then overwrites
 * settings globals from the configuration file, so it must run after init: blank connectors fall
 * back to the default set there. The date helpers read the server clock on cData->VantoraCommon,
 * and sfg_Date caches that read so sfg_LastServerDate can extend it without another query. Errors
 * reach the user through sfg_ErrorDlg, as a modal dialog or, in service mode, as a line to the
 * service log.
 */
#include "foundation/SysFuncGlobal.h"

#include "foundation/CMN001.h"
#include "foundation/DataSYS.h"
#include "foundation/DataUCMN.h"
#include "foundation/ServiceSettings.h"
#include "foundation/SysJournal.h"
#include "foundation/SysMachine.h"
#include "foundation/SysServerUtils.h"
#include "platform/db/Database.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Must run before sfg_ReadSysReg, sfg_MakeWorkingFolders and any SQL-buffer call: gSQL and the
// connectors' default are created here, and gEXEPath is the base of every working path.
void sfg_InitGlobalVars() {
    const QFileInfo exe(ui::Application::ExeName());
    // absolutePath has no trailing slash, so one is added to keep concatenations such as gEXEPath
    // + "TEMP/" well formed; an executable at /opt/app/pos gives "/opt/app/" and "pos".
    gEXEPath = exe.absolutePath() + QLatin1Char('/');
    gEXEName = exe.fileName();

    gMACAddress = sm_GetMACAddress();
    gSerialID = sm_GetSerialID();
    gPCName = sm_GetPCName();
    gWindowsUser = sm_Get_Login_UserName();
    gIPAddress = sm_GetIP();
    gVersion = sm_Version();

    // All three connectors start as this default. sfg_ReadSysReg overwrites them and puts this
    // value back wherever the file leaves one blank.
    gDBConnector = QStringLiteral("SQLOLEDB.1");
    gVTAConnector = gDBConnector;
    gCmnConnector = gDBConnector;
    gLocConnector = gDBConnector;

    gErrorLogMsg.clear();
    // Nobody reads an error dialog on an unattended machine: its lines go to the service log instead.
    gLogFile = ui::Application::Unattended() ? gEXEName : QString();
    gSvrName.clear();
    gImagePath.clear();

    // The working folders are created with these names below; on a case-sensitive file system the
    // temporary folder is the one created as "TEMP".
    gTempPath = gEXEPath + QStringLiteral("TEMP/");
    gSQLPath = gEXEPath + QStringLiteral("SQL/");
    gLogPath = gEXEPath + QStringLiteral("LOGS/");
    gPDFPath = gEXEPath + QStringLiteral("PDF/");

    // Uses the same unattended test as gLogFile, so service mode and the service log name are
    // always set together.
    gServiceMode = ui::Application::Unattended();
    syss_WatchBoxes();
    sj_WatchLockWaits();

    // sfg_AddSQL, sfg_ClearSQL and TSQLWriter::Add dereference gSQL without a check, so none may
    // run before this point.
    gEODLogs = std::make_unique<rtl::TStringList>();
    gSQL = std::make_unique<rtl::TStringList>();
    gSQL2 = std::make_unique<rtl::TStringList>();

    gMainRefresh = false;

    sfg_InitEmailSystem();

    gOpenForms = std::make_unique<TObjectList<TOpenForm>>();
    gReportCriteria = std::make_unique<TObjectList<TReportCriterion>>();
    gSelectCriteria = std::make_unique<TObjectList<TReportCriterion>>();
    gSelectionList = std::make_unique<TObjectList<TSelectionList>>();
    gVatRates = std::make_unique<TObjectList<TVatRate>>();
    gParameters = std::make_unique<TObjectList<TParameter>>();
    gAccessRules = std::make_unique<TObjectList<TAccessRule>>();
    gRepAccessRules = std::make_unique<TObjectList<TRepAccessRule>>();

    // The result is ignored; the call always returns true.
    sfg_Extract_SSL_Libraries();
}

// Each folder is made only at the last level under gEXEPath, so that folder must already exist.
// Upgrades and Session have no path global of their own.
void sfg_MakeWorkingFolders() {
    for (const char* name : {"TEMP", "SQL", "LOGS", "PDF", "Upgrades", "Session"}) {
        const QString folder = gEXEPath + QString::fromLatin1(name);
        if (!QFileInfo(folder).isDir()) {
            QDir().mkdir(folder); // a folder that cannot be created is skipped
        }
    }
}

// With no routine registered this does nothing, and no mailer exists.
void sfg_InitEmailSystem() {
    if (gEmailSystemInit != nullptr) {
        gEmailSystemInit();
    }
}

bool sfg_Extract_SSL_Libraries() {
    // TLS comes from the system's OpenSSL through libcurl; there are no library files to place.
    return true;
}

bool sfg_IsFileInUse(const QString& xFileName) {
    return QFileInfo::exists(xFileName);
}

// Only the owning lists are released; the SQL buffers and gEODLogs stay until the program ends.
// Calling this twice is harmless, since reset on an empty pointer does nothing.
void sfg_FreeGlobalVars() {
    gVatRates.reset();
    gParameters.reset();
    gAccessRules.reset();
    gRepAccessRules.reset();
    gOpenForms.reset();
    gReportCriteria.reset();
    gSelectCriteria.reset();
    gSelectionList.reset();
}

// A blank value (after trimming) gives gEXEPath, or the executable's folder if init has not yet
// run. A relative value is joined under the executable's folder, so "conf" beside /opt/app/pos
// gives "/opt/app/conf". An absolute value is used as it is.
QString sfg_SysRegFolder() {
    QString folder = gSvcConfigFolder;
    if (rtl::Trim(folder).isEmpty()) {
        folder = gEXEPath.isEmpty() ? QFileInfo(ui::Application::ExeName()).absolutePath() : gEXEPath;
    } else if (QDir::isRelativePath(folder)) {
        folder = QFileInfo(ui::Application::ExeName()).absolutePath() + QLatin1Char('/') + folder;
    }
    return folder;
}

QString sfg_SysRegFile() {
    // QDir::filePath adds the one "/" needed, so gEXEPath's trailing slash does not double it.
    return QDir(sfg_SysRegFolder()).filePath(QStringLiteral("MSHelp16.cnf"));
}

// The order is stat for existence and type, then a probe open for readability, and only then the
// ini read. This keeps a present but unreadable file apart from a missing one, and no global
// changes unless every check passes.
bool sfg_ReadSysReg(QString* xUnreadable) {
    const QString fileName = sfg_SysRegFile();
    // A file that is there but cannot be read is as good as missing, but it is told apart: read as
    // missing, every key would take its default and the start-up would fail later for another reason.
    const auto unreadable = [xUnreadable](int error) {
        if (xUnreadable != nullptr) {
            *xUnreadable = QString::fromLocal8Bit(std::strerror(error));
        }
        return false;
    };
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        // Missing: the folder, a folder of its path, or the file.
        return errno == ENOENT || errno == ENOTDIR ? false : unreadable(errno);
    }
    // A folder or device under the file's name counts as missing, with no reason given.
    if (!S_ISREG(info.st_mode)) {
        return false;
    }
    // The file is opened only to test read access and is closed at once; TIniFile opens it again
    // on its own.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return unreadable(errno);
    }
    ::close(fd);

    // One row per setting: where the value lives in the file, the global it fills, and the text
    // used when the key is absent.
    struct Key {
        const char* section;
        const char* key;
        const char* fallback;
        QString* target;
    };
    static const Key keys[] = {
        {"System", "Format", "A", &gRegFmt},
        {"Common", "Connector", "", &gCmnConnector},
        {"Common", "Host", "", &gCmnHost},
        {"Common", "User", "", &gCmnUser},
        {"Common", "Pswd", "", &gCmnPswd},
        {"Common", "DBName", "", &gCmnDBName},
        {"Common", "OnAzure", "N", &gCmnAzure},
        {"Common", "SvrCat", "", &gSvrCatCode},
        {"Local", "Connector", "", &gLocConnector},
        {"Local", "Host", "", &gLocHost},
        {"Local", "User", "", &gLocUser},
        {"Local", "Pswd", "", &gLocPswd},
        {"Local", "DBName", "", &gLocDBName},
        {"Local", "StandAloneTill", "Y", &gLocStandAlone},
        {"Local", "OnAzure", "N", &gLocAzure},
        {"Till", "Connector", "", &gVTAConnector},
        {"Till", "Host", "", &gTillHost},
        {"Till", "User", "", &gTillUser},
        {"Till", "Pswd", "", &gTillPswd},
        {"Till", "DBName", "", &gTillDBName},
        {"Till", "AllowDBConnect", "N", &gTillAllowDBConnect},
        {"Till", "OnAzure", "N", &gTillAzure},
        {"Till", "Company", "", &gCO},
        {"Till", "Branch", "", &gBranch},
        {"Till", "FixIP", "N", &gFixIP},
        {"Till", "HawkEye", "", &gHawkEye},
        {"Till", "PoleAttached", "N", &gPoleAttached},
        {"Till", "PolePort", "", &gPolePort},
        {"Till", "PoleBaudRate", "9600", &gPoleBaudRate},
        {"Till", "PoleStopBits", "8", &gPoleStopBits},
        {"Till", "PoleByteSize", "1", &gPoleByteSize},
        {"Till", "PoleParity", "None", &gPoleParity},
        {"Till", "ScaleAttached", "N", &gScaleAttached},
        {"Till", "ScalePort", "", &gScalePort},
        {"Till", "ScaleBaudRate", "9600", &gScaleBaudRate},
        {"Till", "ScaleDataBits", "8", &gScaleDataBits},
        {"Till", "ScaleStopBits", "1", &gScaleStopBits},
        {"Till", "ScaleParity", "None", &gScaleParity},
        {"Till", "ScaleMachine", "Others", &gScaleMachine},
        {"Till", "SignPad", "N", &gSignPad},
        {"Till", "SignPadType", "", &gSignPadType},
        {"Till", "TillLoginWH", "", &gTillLoginWH},
        {"Till", "CardDeviceType", "M", &gTillCardDeviceType},
        {"Till", "CardDeviceID", "", &gTillCardDeviceID},
        {"Till", "AltPrinter1", "", &gTillAltPrinter1},
        {"Till", "AltPrinter2", "", &gTillAltPrinter2},
        {"Till", "AltPrinter3", "", &gTillAltPrinter3},
        {"HelpDevice", "DeviceActive", "N", &gCGActive},
        {"HelpDevice", "DeviceIni", "", &gCGInitSettings},
        {"HelpDevice", "DeviceUseCP", "", &gCGUseComm},
        {"HelpDevice", "DeviceCP", "", &gCGComPort},
        {"HelpDevice", "DeviceUseIP", "", &gCGUseIP},
        {"HelpDevice", "DeviceIPAddr", "", &gCGIPAddress},
        {"HelpDevice", "DeviceIPPort", "", &gCGIPPort},
        {"HelpDevice", "RevmaxActive", "N", &gRevmaxActive},
        {"HelpDevice", "RevmaxURL", "", &gRevmaxURL},
        {"HelpDevice", "BDActive ", "N", &gBDActive},
        {"HelpDevice", "BDDeviceCode", "", &gBDDeviceCode},
        {"HelpDevice", "BDDeviceName", "", &gBDDeviceName},
    };
    // Adding or removing a row means changing this count as well.
    static_assert(std::size(keys) == 59);

    const rtl::TIniFile ini(fileName);
    // Every target is overwritten, and an absent key gives its fallback. So the connectors set by
    // init are replaced here, which is why the blank-connector pass must follow.
    for (const Key& k : keys) {
        *k.target = ini.ReadString(QString::fromLatin1(k.section), QString::fromLatin1(k.key),
                                   QString::fromLatin1(k.fallback));
    }
    // With no Connector key under Common, the fallback "" is replaced by gDBConnector. If init has
    // not run, gDBConnector is itself empty and the connector stays empty.
    for (QString* connector : {&gCmnConnector, &gLocConnector, &gVTAConnector}) {
        if (rtl::Trim(*connector).isEmpty()) {
            *connector = gDBConnector;
        }
    }
    return true;
}

// The provider and Azure arguments are not used. Each value is joined as given, so
// ("srv","db","u","p") gives "Provider Name=SQL Server;Server=srv;Database=db;User
// ID=u;Password=p;Login Prompt=False;Connect Timeout=0;".
QString sfg_BuildUNIConnectionStr(const QString& xServer, const QString& xDBase, const QString& xUser,
                                  const QString& xPswd, const QString& /*xProvider*/,
                                  const QString& /*xIsAzure*/) {
    return QStringLiteral("Provider Name=SQL Server;Server=") + xServer + QLatin1Char(';') +
           QStringLiteral("Database=") + xDBase + QLatin1Char(';') + QStringLiteral("User ID=") + xUser +
           QLatin1Char(';') + QStringLiteral("Password=") + xPswd + QLatin1Char(';') +
           QStringLiteral("Login Prompt=False;") + QStringLiteral("Connect Timeout=0;");
}

QString sfg_PADL(const QString& xString, QChar xChar, int32_t xLength) {
    return rtl::PadLeft(xString, xChar, xLength);
}

// ---- Date, text, SQL-buffer and cursor helpers ----

namespace {

// The server clock's reading, or none when the read gave no row.
std::optional<db::Field> ServerClock() {
    // A failed query is first reported through sfg_ErrorDlg under number 999999 and then rethrown,
    // so callers see both the report and the exception.
    db::Query query(&cData->VantoraCommon);
    try {
        query.SQL.append(QStringLiteral("SELECT current_timestamp as SDate"));
        query.Open();
        if (query.Eof()) {
            return std::nullopt;
        }
        return query.FieldByName(QLatin1StringView("SDate"));
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("999999"),
                     QStringLiteral("SQL Error on Table: XXXXX :-\r") + rtl::ErrorMessage(e),
                     QStringLiteral("Uni"), QString());
        throw;
    }
}

// The field's text is cut at its first blank, so a date followed by a time keeps only the date
// part.
QString ServerDateText(const std::optional<db::Field>& clock) {
    return clock ? sfg_StripCodeSpace(clock->AsString()) : QStringLiteral("Not Found");
}

} // namespace

QString sfg_GetServerDate() {
    return ServerDateText(ServerClock());
}

// A zero xAddDays skips the shift, and a negative one moves back. The result is rebuilt from the
// parsed date at midnight in the fixed pattern.
QString sfg_DateFromServerText(const QString& xServerDate, int32_t xAddDays) {
    QDate date = rtl::StrToDate(xServerDate);
    if (xAddDays != 0) {
        date = date.addDays(xAddDays);
    }
    return rtl::FormatDateTime(QStringLiteral("yyyy/mm/dd"), QDateTime(date, QTime(0, 0)));
}

// The fast path writes the ten characters directly: the year split into hundreds and the rest
// (1234 gives 12 and 34), the separator, then month and day. Both are two digits each.
QString sfg_DateFromServerClock(const db::Field& xClock, int32_t xAddDays) {
    // A date-time under the process's own date format (four-digit years, a separator that is neither a
    // digit nor a blank) comes back from its text as the same date: it is taken as it is, without the
    // text's round trip.
    const rtl::TFormatSettings& formats = rtl::FormatSettings();
    const QVariant value = xClock.Value();
    const QChar separator = formats.DateSeparator;
    if (value.typeId() == QMetaType::QDateTime &&
        formats.ShortDateFormat == QLatin1StringView("yyyy/mm/dd") && !separator.isDigit() &&
        !separator.isSpace() && !separator.isNull()) {
        const QDateTime stamp = value.toDateTime();
        QDate date = stamp.isValid() ? stamp.date() : QDate();
        // Keeping the year within 1..9999 guarantees exactly four year digits, so all ten
        // characters are filled. The check is repeated after the shift, since adding days can
        // cross either bound.
        if (date.isValid() && date.year() >= 1 && date.year() <= 9999) {
            date = date.addDays(xAddDays);
            if (date.isValid() && date.year() >= 1 && date.year() <= 9999) {
                QString text(10, Qt::Uninitialized);
                QChar* at = text.data();
                rtl::PutTwoDigits(at, date.year() / 100);
                rtl::PutTwoDigits(at, date.year() % 100);
                *at++ = separator;
                rtl::PutTwoDigits(at, date.month());
                *at++ = separator;
                rtl::PutTwoDigits(at, date.day());
                return text;
            }
        }
    }
    // Any other value type, date format or out-of-range date takes the text path instead.
    return sfg_DateFromServerText(sfg_StripCodeSpace(xClock.AsString()), xAddDays);
}

namespace {
// The server's date as last read, and the local date then; where the read gave the server's clock, that
// clock and the local clock then, so that the server's date of a later moment is known without a read.
QString gSeenServerDate;
QDate gSeenOnLocalDate;
// Invalid when the read gave no row or a value that is not a date-time; sfg_LastServerDate then
// counts local days instead.
QDateTime gSeenServerClock;
QDateTime gSeenOnLocalClock;
} // namespace

// One query per call, and exceptions from the read propagate. With no row, the text path receives
// "Not Found". Only a zero offset updates the cache, since sfg_LastServerDate shifts the cached
// value as the server's date of the read.
QString sfg_Date(int32_t xAddDays) {
    const std::optional<db::Field> clock = ServerClock();
    QString date = clock ? sfg_DateFromServerClock(*clock, xAddDays)
                         : sfg_DateFromServerText(ServerDateText(clock), xAddDays);
    if (xAddDays == 0) {
        gSeenServerDate = date;
        // Both local readings are taken right after the read, so elapsed time is measured from the
        // query's return.
        gSeenOnLocalDate = rtl::Now().date();
        const QVariant value = clock ? clock->Value() : QVariant();
        gSeenServerClock = value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
        gSeenOnLocalClock = rtl::Now();
    }
    return date;
}

// Suppose the server clock read 23:00 and 1 h 30 m have passed locally since. Then now is 00:30
// the next day, daysTo gives 1, and the cached date moves one day through the text path.
QString sfg_LastServerDate() {
    if (gSeenServerDate.isEmpty()) {
        return QString();
    }
    if (gSeenServerClock.isValid()) {
        // The server's clock moved on as the local one has since the read: its midnight, not the local one,
        // turns the date.
        const QDateTime now = gSeenServerClock.addMSecs(gSeenOnLocalClock.msecsTo(rtl::Now()));
        const QDate seen = gSeenServerClock.date();
        return seen == now.date() ? gSeenServerDate
                                  : sfg_DateFromServerText(gSeenServerDate, int32_t(seen.daysTo(now.date())));
    }
    // Without a server clock, local midnight turns the date: two local days after the read add 2.
    const qint64 days = gSeenOnLocalDate.daysTo(rtl::Now().date());
    return days == 0 ? gSeenServerDate : sfg_DateFromServerText(gSeenServerDate, int32_t(days));
}

namespace {
// What ends each statement of the SQL buffer.
constexpr QLatin1StringView kStatementEnd(" ;");
} // namespace

// "NEW" in any letter case clears the buffer first; any other value appends. The result is always
// true. sfg_AddSQL("X", "new") leaves a single entry, "X ;".
bool sfg_AddSQL(QString xSQL, const QString& xFunction) {
    if (rtl::UpperCase(xFunction) == QLatin1String("NEW")) {
        gSQL->Clear();
    }
    // In place: a statement may carry a whole batch text.
    xSQL += kStatementEnd;
    gSQL->Add(xSQL);
    return true;
}

// The previous statement is closed with " ;" and a line break only when a later one follows. The
// last statement gets its " ;" from sfg_AddSQL in Add, so two statements give "A ;", a line break,
// then "B ;".
QString& TSQLWriter::Next() {
    if (!fText.isEmpty()) {
        fText += kStatementEnd;
        fText += rtl::kLineBreak;
    }
    return fText;
}

// The text is set empty explicitly after the move, so the writer can be reused. An empty writer
// adds nothing, so a "NEW" passed then does not clear the buffer.
void TSQLWriter::Add(const QString& xFunction) {
    if (!fText.isEmpty()) {
        sfg_AddSQL(std::move(fText), xFunction);
    }
    fText = QString();
}

void sfg_ClearSQL() {
    gSQL->Clear();
}

// Scanning stops at the first copy of xCheckChar, but only when it is exactly one character. Only
// "N" drops characters at or below code 32. ("AB C|D", "|", "N") gives "ABC".
QString sfg_StripCode(const QString& xString, const QString& xCheckChar, const QString& xKeepSpace) {
    const bool keepSpace = xKeepSpace != QLatin1String("N");
    QString collected;
    for (QChar c : xString) {
        if (xCheckChar.size() == 1 && c == xCheckChar[0]) {
            break;
        }
        if (keepSpace || c.unicode() > 32) {
            collected += c;
        }
    }
    return rtl::Trim(collected);
}

// Keeps what comes before the first blank, trimmed. A text that starts with a blank therefore
// gives an empty result.
QString sfg_StripCodeSpace(const QString& xString) {
    const auto blank = xString.indexOf(QLatin1Char(' '));
    return rtl::Trim(blank < 0 ? xString : xString.left(blank));
}

// These are the format values sfg_DateFromServerClock's fast path checks for; before this call the
// fast path is taken only if the defaults already match.
void SetProcessFormats() {
    rtl::TFormatSettings& formats = rtl::FormatSettings();
    formats.DateSeparator = QLatin1Char('/');
    formats.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    formats.ThousandSeparator = QLatin1Char(' ');
}

// Each value is quoted by rtl::QuotedStr, then joined with ", "; an empty list gives an empty
// string.
QString QuotedStrArray(const QStringList& xValues) {
    QStringList quoted;
    for (const QString& v : xValues) {
        quoted.append(rtl::QuotedStr(v));
    }
    return quoted.join(QStringLiteral(", "));
}

// The sign of xDecimal is ignored, so 2 and -2 both round to two decimals. Outside -20..20 the
// call throws before any work.
double sfg_RoundTo(double xValue, int32_t xDecimal) {
    if (xDecimal < -20 || xDecimal > 20) {
        throw rtl::ERangeError(QStringLiteral("Range check error"));
    }
    const int d = xDecimal < 0 ? -xDecimal : xDecimal;
    // Extended precision (64-bit mantissa) as the original; rintl rounds ties to even, as nearbyintl
    // would, without saving and restoring the floating-point state (nothing reads its inexact flag). The
    // powers are worked out once.
    static const auto powers = [] {
        std::array<std::pair<long double, long double>, 21> table{};
        for (int i = 0; i <= 20; ++i) {
            table[size_t(i)] = {powl(10.0L, i), powl(10.0L, -i)};
        }
        return table;
    }();
    const auto [up, down] = powers[size_t(d)];
    // With 0.125 and 2 decimals, 12.5 is an exact tie and goes to the even 12, so the result is
    // 0.12.
    const long double scaled = rintl(static_cast<long double>(xValue) * up);
    return static_cast<double>(scaled * down);
}

// Hours are taken before the first colon, minutes from the two characters after it, and seconds
// from the last two characters: "1:30:15" gives 3600 + 1800 + 15 = 5415. A blank text gives 0.
int32_t sfg_TimeToSec(const QString& xTime) {
    if (rtl::Trim(xTime).isEmpty()) {
        return 0;
    }
    const auto p = xTime.indexOf(QLatin1Char(':'));
    if (p < 0) {
        throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString()));
    }
    const int64_t hours = rtl::StrToInt(xTime.left(p));
    const int64_t minutes = rtl::StrToInt(xTime.mid(p + 1, 2));
    const int64_t seconds = rtl::StrToInt(xTime.right(2));
    const int64_t total = hours * 3600 + minutes * 60 + seconds;
    // The sum is worked in 64 bits, so a result outside int32 throws instead of wrapping.
    if (total < std::numeric_limits<int32_t>::min() || total > std::numeric_limits<int32_t>::max()) {
        throw rtl::EIntOverflow(QStringLiteral("Integer overflow"));
    }
    return static_cast<int32_t>(total);
}

// The kind is matched in any letter case. An unknown kind leaves the cursor as it is, but messages
// are still pumped.
void sfg_SetCursor(const QString& xType) {
    const QString type = rtl::UpperCase(xType);
    if (type == QLatin1String("RESET")) {
        ui::SetCursor(ui::CursorKind::Default);
    } else if (type == QLatin1String("BUSY")) {
        ui::SetCursor(ui::CursorKind::Busy);
    } else if (type == QLatin1String("HAND")) {
        ui::SetCursor(ui::CursorKind::Hand);
    } else if (type == QLatin1String("SQL")) {
        ui::SetCursor(ui::CursorKind::SqlWait);
    }
    ui::Application::ProcessMessages();
}

// ---- Error reports ----

void sfg_ResetParamFields(const QString& xType) {
    // An empty type clears all four groups. "S", "I", "D" or "B" (matched exactly, case-sensitive)
    // clears one group, and any other value clears nothing.
    const bool all = xType.isEmpty();
    if (all || xType == QLatin1String("S")) {
        for (QString* s :
             {&gSParam1, &gSParam2, &gSParam3, &gSParam4, &gSParam5, &gSParam6, &gSParam7, &gSParam8,
              &gSParam9, &gSParam10, &gSParam11, &gSParam12, &gSParam13, &gSParam14, &gSParam15}) {
            s->clear();
        }
    }
    if (all || xType == QLatin1String("I")) {
        for (int32_t* i : {&gIParam1, &gIParam2, &gIParam3, &gIParam4, &gIParam5, &gIParam6, &gIParam7,
                           &gIParam8, &gIParam9, &gIParam10, &gIParam11, &gIParam12}) {
            *i = 0;
        }
    }
    if (all || xType == QLatin1String("D")) {
        for (double* d : {&gDParam1, &gDParam2, &gDParam3, &gDParam4, &gDParam5, &gDParam6, &gDParam7,
                          &gDParam8, &gDParam9, &gDParam10, &gDParam11, &gDParam12}) {
            *d = 0;
        }
    }
    if (all || xType == QLatin1String("B")) {
        for (bool* b : {&gBParam1, &gBParam2, &gBParam3, &gBParam4, &gBParam5, &gBParam6}) {
            *b = false;
        }
    }
}

// The string is allocated uninitialised, so PutClockTime must fill all eight characters.
QString sfg_Time() {
    // hh":"nn":"ss: two digits each, the colons quoted and so not the time separator.
    QString text(8, Qt::Uninitialized);
    rtl::PutClockTime(text.data(), rtl::Now().time());
    return text;
}

namespace {

// Written with the plain calls: a log line is opened, appended and closed every time, and the buffered
// file's own checks would double what the line costs. False, with nothing written, when the folder is
// missing and the caller asked to hear of it.
bool WriteLogLine(const QString& xFileName, const QByteArray& path, int mode, const QByteArray& line,
                  bool folderMayBeMissing) {
    // mode adds O_TRUNC to start the file afresh or O_APPEND to add to it; 0666 is further limited
    // by the process umask.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0666);
    if (fd < 0) {
        if (folderMayBeMissing && errno == ENOENT) {
            return false;
        }
        throw rtl::EInOutError(QStringLiteral("Cannot open %1: %2").arg(xFileName, qt_error_string(errno)));
    }
    qsizetype written = 0;
    // Partial writes continue from where they stopped, and a signal interruption retries the
    // write.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, static_cast<size_t>(line.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write is reported as ENOSPC, so the loop cannot spin forever.
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw rtl::EInOutError(
                QStringLiteral("Cannot write %1: %2").arg(xFileName, qt_error_string(error)));
        }
        written += n;
    }
    // A close interrupted by a signal is treated as done.
    if (::close(fd) != 0 && errno != EINTR) {
        throw rtl::EInOutError(QStringLiteral("Cannot write %1: %2").arg(xFileName, qt_error_string(errno)));
    }
    return true;
}

} // namespace

// "N" creates or truncates the file. Any other value requires the file to exist already, and
// throws "File not found" before anything is written. The line is "[" time "] - " message CR LF in
// UTF-8.
void sfg_WriteLogFile(const QString& xFileName, const QString& xAppend, const QString& xMessage) {
    const QByteArray path = QFile::encodeName(xFileName);
    const bool create = xAppend == QLatin1String("N");
    if (!create && ::access(path.constData(), F_OK) != 0) {
        throw rtl::EInOutError(QStringLiteral("File not found: %1").arg(xFileName));
    }
    const QByteArray line =
        (QStringLiteral("[") + sfg_Time() + QStringLiteral("] - ") + xMessage + QStringLiteral("\r\n"))
            .toUtf8();
    WriteLogLine(xFileName, path, create ? O_TRUNC : O_APPEND, line, false);
}

// Unlike sfg_WriteLogFile, a missing file is created even in append mode, and a missing folder
// returns false instead of throwing; other failures still throw.
bool sfg_AppendLogFile(const QString& xFileName, const QByteArray& xPath, const QByteArray& xFileLine) {
    return WriteLogLine(xFileName, xPath, O_APPEND, xFileLine, true);
}

// Both outputs are cleared first, so a miss or an exception leaves them empty.
bool sfg_GetErrorMessage(int32_t xErrorNo) {
    gErrorMsg.clear();
    gErrorComment.clear();
    db::Query query(&cData->VantoraCommon);
    try {
        // The number is compared as quoted text; rows are filtered by the current gSuite.
        query.SQL << QStringLiteral("SELECT [ErrorNo], [Message], [Comment] ")
                  << QStringLiteral(" FROM vcErrorMessages WITH (NOLOCK) ")
                  << QStringLiteral(" WHERE [Suite] = ") + rtl::QuotedStr(gSuite)
                  << QStringLiteral(" AND [ErrorNo] = ") + rtl::QuotedStr(QString::number(xErrorNo));
        query.Open();
        if (query.Eof()) {
            return false;
        }
        gErrorMsg = query.FieldByName(QStringLiteral("Message")).AsString();
        gErrorComment = query.FieldByName(QStringLiteral("Comment")).AsString();
        return true;
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("999999"),
                     QStringLiteral("SQL Error on Table: vcErrorMessages :-\r") + rtl::ErrorMessage(e),
                     QStringLiteral("Uni"), QString());
        throw;
    }
}

// Scratch parameters are reset first. A number such as "&123" looks up error 123, and that message
// replaces xMessage when found. The 999999 used by the SQL helpers has no "&", so a failing lookup
// does not look itself up again.
void sfg_ErrorDlg(const QString& xErrorNo, const QString& xMessage, const QString& xPrgName,
                  const QString& xRoutine) {
    sfg_ResetParamFields(QString());
    QString message = xMessage;
    if (xErrorNo.startsWith(QLatin1Char('&'))) {
        if (sfg_GetErrorMessage(rtl::StrToInt(xErrorNo.mid(1)))) {
            message = gErrorMsg;
        }
    }

    // In service mode there is no dialog: one line goes to syss_Report, which writes to the log
    // file only when gLogFile has a name.
    if (gServiceMode) {
        const QString line = QStringLiteral("[SERVICE-ERROR] [") + xPrgName + QLatin1Char('.') + xRoutine +
                             QStringLiteral("] [") + xErrorNo + QStringLiteral("] ") + message;
        // The log file takes it only where it has a name of its own.
        syss_Report(line, !rtl::Trim(gLogFile).isEmpty(), true);
        gErrorMsg.clear();
        gErrorComment.clear();
        return;
    }

    {
        // The dialog is scoped so it is destroyed before the error globals are cleared and
        // messages are pumped.
        TfrmCMN001 dialog;
        dialog.xErrorNo = xErrorNo;
        dialog.xMessage = QStringLiteral("\r") + message;
        dialog.xComment = QStringLiteral("\r") + gErrorComment;
        dialog.xPrgName = xPrgName;
        dialog.xRoutine = xRoutine;
        // gErrorLogMsg is consumed only on this path; service mode leaves it for a later dialog.
        if (!rtl::Trim(gErrorLogMsg).isEmpty()) {
            dialog.xLogMsg = gErrorLogMsg;
            gErrorLogMsg.clear();
        }
        dialog.xVersion = gVersion;
        // The comments panel is hidden when the lookup gave no comment or no lookup ran.
        if (rtl::Trim(gErrorComment).isEmpty()) {
            dialog.HideComments();
        }
        // The heights are read after HideComments, so they reflect the panel's final state.
        const QMap<QString, QString> fields{
            {QStringLiteral("text"), dialog.xMessage},
            {QStringLiteral("number"), dialog.xErrorNo},
            {QStringLiteral("xErrorNo"), dialog.xErrorNo},
            {QStringLiteral("xMessage"), dialog.xMessage},
            {QStringLiteral("xComment"), dialog.xComment},
            {QStringLiteral("xPrgName"), dialog.xPrgName},
            {QStringLiteral("xRoutine"), dialog.xRoutine},
            {QStringLiteral("xLogMsg"), dialog.xLogMsg},
            {QStringLiteral("xVersion"), dialog.xVersion},
            {QStringLiteral("height"), QString::number(dialog.frameGeometry().height())},
            {QStringLiteral("clientHeight"), QString::number(dialog.height())},
            {QStringLiteral("comments"),
             dialog.pnlComments->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown")},
        };
        ui::ExecModal(dialog, QStringLiteral("ErrorDlg"), fields);
    }
    gErrorMsg.clear();
    gErrorComment.clear();
    ui::Application::ProcessMessages();
}

// With a button panel, panel 2 maps to slot 1 (gStatusMsg1); without one, panel 1 does. A panel
// outside slots 1..6 draws no text and uses icon 49.
void sfg_StatusBarDisplay(QPainter& xCanvas, bool xPanel1IsButton, int32_t xPanelIndex, const QRect& xRect) {
    const int first = xPanel1IsButton ? 2 : 1;
    const int slot = xPanelIndex - first + 1;
    int icon = 49;
    // Slot k reads gStatusMsgk and gStatusTypek.
    if (slot >= 1 && slot <= 6) {
        const QString* messages[] = {&gStatusMsg1, &gStatusMsg2, &gStatusMsg3,
                                     &gStatusMsg4, &gStatusMsg5, &gStatusMsg6};
        const QString* kinds[] = {&gStatusType1, &gStatusType2, &gStatusType3,
                                  &gStatusType4, &gStatusType5, &gStatusType6};
        struct Style {
            const char* kind;
            QColor background;
            QColor text;
            int icon;
        };
        static const Style styles[] = {
            {"Msg", QColor(213, 255, 213), Qt::black, 29},    {"Info", QColor(255, 243, 159), Qt::black, 28},
            {"Error", QColor(255, 0, 0), Qt::white, 72},      {"Warn", QColor(255, 255, 0), Qt::black, 50},
            {"Alert", QColor(255, 166, 166), Qt::black, 101},
        };
        QFont font = xCanvas.font();
        font.setPointSize(8);
        xCanvas.setFont(font);
        // The first exact kind match sets background, pen and icon. An unknown or empty kind keeps
        // the canvas's pen, fills nothing and keeps icon 49.
        for (const Style& st : styles) {
            if (*kinds[slot - 1] == QLatin1String(st.kind)) {
                xCanvas.fillRect(xRect, st.background);
                xCanvas.setPen(st.text);
                icon = st.icon;
                break;
            }
        }
        // The text starts 30 px in, leaving room for the 16 px icon drawn at 6 px.
        xCanvas.drawText(xRect.left() + 30, xRect.top() + 2 + xCanvas.fontMetrics().ascent(),
                         *messages[slot - 1]);
    }
    // No icon is drawn when sData is null, the index is beyond MainImages, or that image is empty.
    if (sData && icon < sData->MainImages.size() && !sData->MainImages[icon].isNull()) {
        xCanvas.drawPixmap(xRect.left() + 6, xRect.top() + 2, sData->MainImages[icon].pixmap(16, 16));
    }
    ui::Application::ProcessMessages();
}

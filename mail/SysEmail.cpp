/*
 * Sends alert mails over SMTP, each as an HTML card with a plain-text twin, and queues them in the
 * SysEmailLog table when the network is down or the send fails. Send checks the alerts switch and
 * the recipient, builds both bodies, then hands them to SendNow or to StoreOffline. RetryPending
 * later reads queued rows for this object's CO and Branch, resends them through SendNow and marks
 * each row sent or attempted. Every failure passes through Fail, which leaves its text in
 * zLastErrorMessage and in the optional log list. SysEmail_InitEmailSystem creates the global
 * gSysEmail and copies the global settings into it.
 */
#include "mail/SysEmail.h"

#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/db/Database.h"
#include "platform/net/SmtpClient.h"
#include "platform/os/Machine.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"

#include <QFileInfo>

// The application name starts as the file-name part of gEXEName, without its folder, and the
// default recipient as gEmailSMTPEmailTo untrimmed; SysEmail_InitEmailSystem replaces both.
TSysEmail::TSysEmail(QObject* AOwner)
    : QObject(AOwner), zAppName(QFileInfo(gEXEName).fileName()), zDefaultRecipient(gEmailSMTPEmailTo) {}

TSysEmail::~TSysEmail() = default;

void TSysEmail::SetAppName(const QString& AValue) {
    zAppName = AValue;
}

void TSysEmail::SetDefaultRecipient(const QString& AValue) {
    zDefaultRecipient = AValue;
}

// Zero and negative counts are stored as 1, so RetryPending then gives up on a row after its first
// failed retry; 0 and -3 both become 1.
void TSysEmail::SetMaxRetryAttempts(int32_t AValue) {
    zMaxRetryAttempts = AValue <= 0 ? 1 : AValue;
}

// Clamped like the retry count: any value below 1 is stored as 1.
void TSysEmail::SetInternetTimeoutSec(int32_t AValue) {
    zInternetTimeoutSec = AValue <= 0 ? 1 : AValue;
}

// The list belongs to the caller and is only appended to; nullptr turns the log off, and WriteLog
// then drops every line.
void TSysEmail::SetLogMessages(QStringList* AValue) {
    zLogMessages = AValue;
}

// ---- log ----

void TSysEmail::WriteLog(const QString& xMessage, TEmailLogType LogMessageType,
                         TEmailLogDirection LogDirection) {
    // A line is a type mark and a space, a direction mark, then in brackets the last five
    // characters of rtl::DateToStr's date, a dash and hh:mm:ss, then two spaces and the message;
    // an outgoing error starts "! -> [".
    if (zLogMessages == nullptr) {
        return;
    }
    QString line;
    switch (LogMessageType) {
    case eltInformation:
        line = QStringLiteral(" ");
        break;
    case eltWarning:
        line = QStringLiteral("? ");
        break;
    case eltError:
        line = QStringLiteral("! ");
        break;
    }
    switch (LogDirection) {
    case edNone:
        line += QStringLiteral(" ");
        break;
    case edIn:
        line += QStringLiteral("<- ");
        break;
    case edOut:
        line += QStringLiteral("-> ");
        break;
    }
    // Now is read for each line, so a line carries the time it was written.
    const QDateTime now = rtl::Now();
    line += QLatin1Char('[') + rtl::DateToStr(now.date()).right(5) + QLatin1Char('-') +
            now.time().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("]  ") + xMessage;
    zLogMessages->append(line);
}

// Every error path comes through here: the text becomes zLastErrorMessage, which Send and
// RetryPending read right after a failed call, and is logged as an error.
void TSysEmail::Fail(const QString& xMessage, TEmailLogDirection LogDirection) {
    zLastErrorMessage = xMessage;
    WriteLog(xMessage, eltError, LogDirection);
}

// ---- composition ----

QString TSysEmail::EncodeHTML(const QString& xText) const {
    // Only &, <, > and the double quote are escaped; the apostrophe and every other character are
    // copied. Example: a<b & "c" becomes a&lt;b &amp; &quot;c&quot;.
    QString out;
    out.reserve(xText.size());
    for (QChar c : xText) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString TSysEmail::NormaliseBody(const QString& xBody) const {
    // Escaping comes first so that the <br> and &nbsp; put in below stay markup instead of being
    // escaped themselves.
    QString body = EncodeHTML(xBody);
    // CRLF is replaced before lone LF and CR, so each Windows line end yields one <br> rather than
    // two: "a\r\nb" becomes "a<br>b".
    body.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    body.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    // A tab becomes four non-breaking spaces, since HTML folds a run of plain spaces into one.
    body.replace(QLatin1Char('\t'), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"));
    return body;
}

// A value outside the four types falls through to "NOTIFICATION"; the code, colour and icon
// helpers below instead give such a value the information look.
QString TSysEmail::GetTypeLabel(TEmailType xEmailType) const {
    switch (xEmailType) {
    case etError:
        return QStringLiteral("ERROR");
    case etWarning:
        return QStringLiteral("WARNING");
    case etInformation:
        return QStringLiteral("INFORMATION");
    case etSuccess:
        return QStringLiteral("SUCCESS");
    }
    return QStringLiteral("NOTIFICATION");
}

// The code is what the queue stores in EmailType; EmailTypeFromCode reverses it, so a queued mail
// keeps its type when retried.
QString TSysEmail::GetTypeCode(TEmailType xEmailType) const {
    switch (xEmailType) {
    case etError:
        return QStringLiteral("ERR");
    case etWarning:
        return QStringLiteral("WARN");
    case etSuccess:
        return QStringLiteral("SUCC");
    case etInformation:
        break;
    }
    return QStringLiteral("INFO");
}

// The primary, dark and soft colours of a type fill the header band, its lower stripe and the
// details box in BuildHTMLTemplate.
QString TSysEmail::GetTypePrimaryColor(TEmailType xEmailType) const {
    switch (xEmailType) {
    case etError:
        return QStringLiteral("#EF4444");
    case etWarning:
        return QStringLiteral("#F59E0B");
    case etSuccess:
        return QStringLiteral("#10B981");
    case etInformation:
        break;
    }
    return QStringLiteral("#3B82F6");
}

QString TSysEmail::GetTypeDarkColor(TEmailType xEmailType) const {
    switch (xEmailType) {
    case etError:
        return QStringLiteral("#B91C1C");
    case etWarning:
        return QStringLiteral("#B45309");
    case etSuccess:
        return QStringLiteral("#047857");
    case etInformation:
        break;
    }
    return QStringLiteral("#1D4ED8");
}

QString TSysEmail::GetTypeSoftColor(TEmailType xEmailType) const {
    switch (xEmailType) {
    case etError:
        return QStringLiteral("#FEF2F2");
    case etWarning:
        return QStringLiteral("#FFFBEB");
    case etSuccess:
        return QStringLiteral("#ECFDF5");
    case etInformation:
        break;
    }
    return QStringLiteral("#EFF6FF");
}

// The icon is an HTML character reference inserted raw into the header, so it must stay valid
// markup.
QString TSysEmail::GetTypeIcon(TEmailType xEmailType) const {
    switch (xEmailType) {
    case etError:
        return QStringLiteral("&#10005;");
    case etWarning:
        return QStringLiteral("&#9888;");
    case etSuccess:
        return QStringLiteral("&#10003;");
    case etInformation:
        break;
    }
    return QStringLiteral("&#9432;");
}

// Matched through rtl::SameText; "INFO", an empty code and any unknown code all give
// etInformation, so an odd row is still resent.
TEmailType TSysEmail::EmailTypeFromCode(const QString& xCode) const {
    if (rtl::SameText(xCode, QStringLiteral("ERR"))) {
        return etError;
    }
    if (rtl::SameText(xCode, QStringLiteral("WARN"))) {
        return etWarning;
    }
    if (rtl::SameText(xCode, QStringLiteral("SUCC"))) {
        return etSuccess;
    }
    return etInformation;
}

namespace {

// kDetailLabelFirst differs from kDetailLabel only by its smaller top padding, for the first row
// of the details box; the caller closes each label cell, adds a value cell and ends the row with
// kRowEnd.
const QString kDetailLabelFirst = QStringLiteral(
    R"(<tr><td style="color:#6B7280; font-size:11px; font-weight:700; text-transform:uppercase; letter-spacing:1px; padding:2px 0;">)");
const QString kDetailLabel = QStringLiteral(
    R"(<tr><td style="color:#6B7280; font-size:11px; font-weight:700; text-transform:uppercase; letter-spacing:1px; padding:6px 0 2px 0;">)");
const QString kDetailValue = QStringLiteral(
    R"(<td align="right" style="color:#111827; font-size:13px; font-weight:500; padding:6px 0 2px 0;">)");
const QString kRowEnd = QStringLiteral("</td></tr>");

} // namespace

// Lays the mail out as nested presentation tables with inline styles: a coloured header with icon
// and label, the subject, the body from NormaliseBody, then a details box. Subject, body, server,
// application and company text are escaped; the type's label, icon, colours and the formatted
// dates go in raw.
QString TSysEmail::BuildHTMLTemplate(TEmailType xEmailType, const QString& xSubject,
                                     const QString& xMessageBody) const {
    const QString label = GetTypeLabel(xEmailType);
    const QString icon = GetTypeIcon(xEmailType);
    const QString primary = GetTypePrimaryColor(xEmailType);
    const QString dark = GetTypeDarkColor(xEmailType);
    const QString soft = GetTypeSoftColor(xEmailType);
    const QString subject = EncodeHTML(xSubject);
    const QString body = NormaliseBody(xMessageBody);
    const QDateTime now = rtl::Now();
    // One clock read feeds both the timestamp and the year.
    const QString timestamp = rtl::FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), now);
    const QString year = rtl::FormatDateTime(QStringLiteral("yyyy"), now);
    const QString company = rtl::Trim(CO);
    const QString branch = rtl::Trim(Branch);
    QString application = zAppName;
    // " v" and the version are appended only when gVersion is not blank; the plain-text body
    // appends them without this check.
    if (!rtl::Trim(gVersion).isEmpty()) {
        application += QStringLiteral(" v") + gVersion;
    }

    QString h;
    h += QStringLiteral(R"(<!DOCTYPE html><html lang="en"><head>)");
    h += QStringLiteral(R"(<meta charset="UTF-8">)");
    h += QStringLiteral(R"(<meta name="viewport" content="width=device-width, initial-scale=1.0">)");
    h += QStringLiteral("<title>") + subject + QStringLiteral("</title>");
    h += QStringLiteral("</head>");
    h += QStringLiteral(
        R"(<body style="margin:0; padding:0; background-color:#F3F4F6; font-family:-apple-system,BlinkMacSystemFont,Segoe UI,Roboto,Helvetica Neue,Arial,sans-serif;">)");
    h += QStringLiteral(
        R"(<table role="presentation" cellpadding="0" cellspacing="0" border="0" width="100%" style="background-color:#F3F4F6; padding:32px 16px;"><tr><td align="center">)");
    h += QStringLiteral(
        R"(<table role="presentation" cellpadding="0" cellspacing="0" border="0" width="600" style="max-width:600px; width:100%; background-color:#FFFFFF; border-radius:12px; overflow:hidden; border:1px solid #E5E7EB;">)");
    // Header band.
    h += QStringLiteral(R"(<tr><td style="background-color:)") + primary +
         QStringLiteral("; background-image:linear-gradient(135deg,") + primary + QStringLiteral(" 0%,") +
         dark + QStringLiteral(R"( 100%); padding:32px 40px; text-align:center;">)");
    h += QStringLiteral(R"(<div style="font-size:44px; line-height:1; color:#FFFFFF; margin-bottom:8px;">)") +
         icon + QStringLiteral("</div>");
    h +=
        QStringLiteral(
            R"(<div style="color:#FFFFFF; font-size:13px; font-weight:700; letter-spacing:2px; text-transform:uppercase;">)") +
        label + QStringLiteral("</div>");
    // This kRowEnd closes the header cell opened with the band's style, not a detail row.
    h += kRowEnd;
    h += QStringLiteral(R"(<tr><td style="height:4px; background-color:)") + dark +
         QStringLiteral(R"(;"></td></tr>)");
    // Subject and body.
    h += QStringLiteral(R"(<tr><td style="padding:32px 40px 8px 40px;">)");
    h += QStringLiteral(
             R"(<h1 style="margin:0; color:#111827; font-size:22px; font-weight:700; line-height:1.3;">)") +
         subject + QStringLiteral("</h1>");
    h += kRowEnd;
    h += QStringLiteral(R"(<tr><td style="padding:8px 40px 28px 40px;">)");
    h += QStringLiteral(R"(<div style="color:#374151; font-size:15px; line-height:1.65;">)") + body +
         QStringLiteral("</div>");
    h += kRowEnd;
    // Details box.
    h += QStringLiteral(R"(<tr><td style="padding:0 40px 32px 40px;">)");
    h +=
        QStringLiteral(
            R"(<table role="presentation" cellpadding="0" cellspacing="0" border="0" width="100%" style="background-color:)") +
        soft + QStringLiteral("; border:1px solid ") + primary +
        QStringLiteral(R"(; border-left-width:4px; border-radius:6px;">)");
    h += QStringLiteral(R"(<tr><td style="padding:16px 20px;">)");
    h += QStringLiteral(
        R"(<table role="presentation" cellpadding="0" cellspacing="0" border="0" width="100%">)");
    h += kDetailLabelFirst + QStringLiteral("Timestamp</td>");
    h += QStringLiteral(
        R"(<td align="right" style="color:#111827; font-size:13px; font-weight:500; padding:2px 0;">)");
    h += timestamp + kRowEnd;
    h += kDetailLabel + QStringLiteral("Server</td>");
    h += kDetailValue + EncodeHTML(gPCName) + kRowEnd;
    h += kDetailLabel + QStringLiteral("Application</td>");
    h += kDetailValue + EncodeHTML(application) + kRowEnd;
    // The row is left out only when both trimmed CO and Branch are empty; with only Branch empty
    // it shows the company followed by " / ".
    if (!company.isEmpty() || !branch.isEmpty()) {
        h += kDetailLabel + QStringLiteral("Company / Branch</td>");
        h += kDetailValue + EncodeHTML(company + QStringLiteral(" / ") + branch) + kRowEnd;
    }
    h += QStringLiteral("</table></td></tr></table></td></tr>");
    // Footer of the card, then the year under it.
    h += QStringLiteral(
        R"(<tr><td style="padding:20px 40px; background-color:#F9FAFB; border-top:1px solid #E5E7EB; text-align:center;">)");
    h += QStringLiteral(
        R"(<div style="color:#6B7280; font-size:12px; line-height:1.5;">Automated notification from the Vantora platform.<br>Please do not reply to this email.</div>)");
    h += kRowEnd;
    h += QStringLiteral("</table>");
    // The year is bare text after the card's table, inside the outer centring cell.
    h += year;
    h += QStringLiteral("</td></tr></table></body></html>");
    return h;
}

// Builds the text/plain alternative: the label in brackets, subject and body between rules of 60
// dashes, then the same details as the card, with CRLF line ends. Nothing is escaped, since this
// part is not markup.
QString TSysEmail::BuildPlainTextBody(TEmailType xEmailType, const QString& xSubject,
                                      const QString& xMessageBody) const {
    const QString rule(60, QLatin1Char('-'));
    const QString eol = QStringLiteral("\r\n");
    const QString company = rtl::Trim(CO);
    const QString branch = rtl::Trim(Branch);
    QString t;
    t += QLatin1Char('[') + GetTypeLabel(xEmailType) + QLatin1Char(']') + eol;
    t += rule + eol;
    t += xSubject + eol;
    t += rule + eol;
    t += eol;
    t += xMessageBody + eol;
    t += eol;
    t += rule + eol;
    t += QStringLiteral("Timestamp   : ") +
         rtl::FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), rtl::Now()) + eol;
    t += QStringLiteral("Server      : ") + gPCName + eol;
    t += QStringLiteral("Application : ") + zAppName + QStringLiteral(" v") + gVersion + eol;
    if (!company.isEmpty() || !branch.isEmpty()) {
        t += QStringLiteral("CO / Branch : ") + company + QStringLiteral(" / ") + branch + eol;
    }
    t += eol;
    t += QStringLiteral("This is an automated notification from the Vantora platform.") + eol;
    t += QStringLiteral("Please do not reply to this email.") + eol;
    return t;
}

// ---- sending ----

bool TSysEmail::AreAlertsEnabled() const {
    // The global switch is read on every call, so a change applies to the next Send or
    // RetryPending.
    return gEmailAlerts;
}

// A set test hook replaces the system check, letting tests force the queue path.
bool TSysEmail::IsInternetAvailable() const {
    if (InternetAvailableForTests) {
        return InternetAvailableForTests();
    }
    return os::IsNetworkConnected();
}

// The four-argument Send still falls back to the trimmed zDefaultRecipient itself whenever the
// recipient it gets is blank.
bool TSysEmail::Send(TEmailType xEmailType, const QString& xSubject, const QString& xMessageBody) {
    return Send(xEmailType, zDefaultRecipient, xSubject, xMessageBody);
}

bool TSysEmail::Send(TEmailType xEmailType, const QString& xRecipient, const QString& xSubject,
                     const QString& xMessageBody) {
    // Disabled alerts count as success and nothing is queued; only the log notes the skipped
    // subject.
    if (!AreAlertsEnabled()) {
        WriteLog(QStringLiteral("Alerts disabled by \"gEmailAlerts\". Skipping \"") + xSubject +
                     QStringLiteral("\"."),
                 eltInformation, edNone);
        return true;
    }
    // A given recipient with any non-blank text wins; otherwise the trimmed default is used, and
    // Send fails only when both are blank.
    QString recipient = rtl::Trim(xRecipient);
    if (recipient.isEmpty()) {
        recipient = rtl::Trim(zDefaultRecipient);
    }
    if (recipient.isEmpty()) {
        Fail(QStringLiteral("No recipient configured and none supplied."), edNone);
        return false;
    }
    // Both bodies are built before the network check, so a queued row holds the same content,
    // timestamp included, that a send would have carried.
    const QString html = BuildHTMLTemplate(xEmailType, xSubject, xMessageBody);
    const QString plain = BuildPlainTextBody(xEmailType, xSubject, xMessageBody);
    // With no network the mail goes straight to the queue with the reason OFFLINE, without an SMTP
    // attempt.
    if (!IsInternetAvailable()) {
        StoreOffline(xEmailType, recipient, xSubject, html, plain, QStringLiteral("OFFLINE"));
        return true;
    }
    if (SendNow(recipient, xSubject, html, plain)) {
        return true;
    }
    // A failing StoreOffline overwrites zLastErrorMessage through Fail, so the SMTP reason is
    // saved first.
    const QString sendError = zLastErrorMessage;
    // The queue keeps the reason's first 100 characters; the log line shows it whole.
    if (StoreOffline(xEmailType, recipient, xSubject, html, plain,
                     QStringLiteral("SMTP-FAIL: ") + sendError)) {
        return true;
    }
    // Neither sent nor queued: the alert is lost, and the caller learns both reasons.
    zLastErrorMessage = sendError + QStringLiteral("\r\n") + zLastErrorMessage;
    return false;
}

bool TSysEmail::SendNow(const QString& xRecipient, const QString& xSubject, const QString& xHTMLBody,
                        const QString& xPlainBody) {
    // Clearing first means that after a call zLastErrorMessage is empty on success and
    // zLastResponse is "OK" only when the send got through.
    zLastErrorMessage.clear();
    zLastResponse.clear();
    // A blank host fails at once without a connection; in RetryPending this still counts as a
    // failed attempt for the row.
    if (rtl::Trim(gEmailSMTPHost).isEmpty()) {
        Fail(QStringLiteral("SMTP Host is not configured."), edOut);
        return false;
    }
    try {
        net::SmtpClient client;
        // Implicit TLS wins when both flags are set; STARTTLS applies only with SSL off, and a
        // plain connection otherwise.
        client.Security = gEmailSMTPUseSSL        ? net::SmtpSecurity::ImplicitTls
                          : gEmailSMTPUseStartTLS ? net::SmtpSecurity::StartTls
                                                  : net::SmtpSecurity::Plain;
        client.Host = gEmailSMTPHost;
        client.SetPort(gEmailSMTPPort);
        // Credentials are set only for the auth type "Login", matched by rtl::SameText; any other
        // type connects without them.
        if (rtl::SameText(gEmailSMTPAuthType, QStringLiteral("Login"))) {
            client.UserName = gEmailSMTPUser;
            client.Password = gEmailSMTPPass;
        }

        net::MailMessage message;
        message.from = {gEmailSMTPEmailFromName, gEmailSMTPEmailFrom};
        // The recipient text may hold several addresses; ParseAddressList splits it, and the
        // envelope list below takes each bare address.
        message.to = net::ParseAddressList(xRecipient);
        message.subject = xSubject;
        message.date = rtl::Now();
        // A blank body is left out; when both are present the plain part comes before the HTML
        // part.
        if (!rtl::Trim(xPlainBody).isEmpty()) {
            message.parts.append({QStringLiteral("text/plain"), xPlainBody});
        }
        if (!rtl::Trim(xHTMLBody).isEmpty()) {
            message.parts.append({QStringLiteral("text/html"), xHTMLBody});
        }
        QStringList recipients;
        for (const net::MailAddress& a : message.to) {
            recipients << a.address;
        }
        // The envelope sender is the bare from address, while the header carries both name and
        // address.
        client.Send(gEmailSMTPEmailFrom, recipients, message.Compose());
    } catch (const std::exception& e) {
        QString text = rtl::ErrorMessage(e);
        // A server may repeat what it was sent; the password stays out of every text we keep.
        if (!gEmailSMTPPass.isEmpty()) {
            text.replace(gEmailSMTPPass, QStringLiteral("********"));
        }
        Fail(QStringLiteral("SMTP Error: ") + text, edIn);
        return false;
    }
    zLastResponse = QStringLiteral("OK");
    WriteLog(QStringLiteral("Email sent to ") + xRecipient, eltInformation, edOut);
    return true;
}

// ---- mail queue ----

namespace {

// Date and time are stored as formatted strings in separate columns; MarkEmailLogAttempt joins
// both with a space for LastAttempt.
QString LocalDate(const QDateTime& now) {
    return rtl::FormatDateTime(QStringLiteral("yyyy/mm/dd"), now);
}

QString LocalTime(const QDateTime& now) {
    return rtl::FormatDateTime(QStringLiteral("hh:nn:ss"), now);
}

// The store connection does not commit on its own; a queue write commits by itself unless the caller has a
// transaction open, so that a queued message survives the connection.
void ExecuteWrite(db::Query& query) {
    db::Connection& connection = *query.GetConnection();
    // Inside the caller's transaction the write is only executed; commit and rollback stay with
    // the caller.
    if (connection.InTransaction()) {
        query.Execute();
        return;
    }
    connection.StartTransaction();
    try {
        query.Execute();
        connection.Commit();
    } catch (...) {
        // A rollback error is swallowed and the original exception rethrown, so the caller sees
        // the write's own failure.
        try {
            connection.Rollback();
        } catch (const std::exception&) {
            // the first error is the one to report
        }
        throw;
    }
}

} // namespace

// Inserts one row with status P, attempt count 0 and empty LastAttempt and LastError; P is the
// status RetryPending selects.
bool TSysEmail::StoreOffline(TEmailType xEmailType, const QString& xRecipient, const QString& xSubject,
                             const QString& xHTMLBody, const QString& xPlainBody, const QString& xReason) {
    // Without the data module there is no connection, so the failure is reported through Fail and
    // false is returned instead of an exception.
    if (!gData) {
        Fail(QStringLiteral("StoreOffline: Vantora connection is not available."), edIn);
        return false;
    }
    // Blank CO and Branch on this object are filled from the globals and stay set, so the row is
    // filed under the CO and Branch that RetryPending filters by.
    if (rtl::Trim(CO).isEmpty()) {
        CO = gCO;
    }
    if (rtl::Trim(Branch).isEmpty()) {
        Branch = gBranch;
    }
    try {
        const QDateTime now = rtl::Now();
        db::Query query(&gData->Vantora);
        query.SQL
            << QStringLiteral(" INSERT INTO SysEmailLog")
            << QStringLiteral("   ([CO], [Branch], [Status], [EmailType], [Recipient], [Subject],")
            << QStringLiteral(
                   "    [HTMLBody], [PlainBody], [AppName], [Hostname], [CreateDate], [CreateTime],")
            << QStringLiteral(
                   "    [CreateUser], [CreateMacID], [AttemptCount], [LastAttempt], [LastError], [Reason])")
            << QStringLiteral(" VALUES")
            << QStringLiteral("   (:pCO, :pBranch, :pStatus, :pType, :pTo, :pSubj, :pHTML, :pPlain, :pApp,")
            << QStringLiteral(
                   "    :pHost, :pCDate, :pCTime, :pCUser, :pCMac, :pAtt, :pLastAtt, :pLastErr, :pReason)");
        query.ParamByName(QStringLiteral("pCO")).SetAsString(CO);
        query.ParamByName(QStringLiteral("pBranch")).SetAsString(Branch);
        query.ParamByName(QStringLiteral("pStatus")).SetAsString(QStringLiteral("P"));
        query.ParamByName(QStringLiteral("pType")).SetAsString(GetTypeCode(xEmailType));
        query.ParamByName(QStringLiteral("pTo")).SetAsString(xRecipient);
        // The subject is cut to 500 characters and the reason below to 100; both bodies go in
        // whole. A 120-character "SMTP-FAIL: " reason keeps its first 100.
        query.ParamByName(QStringLiteral("pSubj")).SetAsString(xSubject.left(500));
        query.ParamByName(QStringLiteral("pHTML")).SetAsString(xHTMLBody);
        query.ParamByName(QStringLiteral("pPlain")).SetAsString(xPlainBody);
        query.ParamByName(QStringLiteral("pApp")).SetAsString(zAppName);
        query.ParamByName(QStringLiteral("pHost")).SetAsString(gPCName);
        query.ParamByName(QStringLiteral("pCDate")).SetAsString(LocalDate(now));
        query.ParamByName(QStringLiteral("pCTime")).SetAsString(LocalTime(now));
        query.ParamByName(QStringLiteral("pCUser")).SetAsString(gUserCode);
        // The host name fills both Hostname and CreateMacID.
        query.ParamByName(QStringLiteral("pCMac")).SetAsString(gPCName);
        query.ParamByName(QStringLiteral("pAtt")).SetAsInteger(0);
        query.ParamByName(QStringLiteral("pLastAtt")).SetAsString(QString());
        query.ParamByName(QStringLiteral("pLastErr")).SetAsString(QString());
        query.ParamByName(QStringLiteral("pReason")).SetAsString(xReason.left(100));
        ExecuteWrite(query);
    } catch (const std::exception& e) {
        Fail(QStringLiteral("StoreOffline Error: ") + rtl::ErrorMessage(e), edIn);
        return false;
    }
    // The log line carries the full reason, not the 100-character cut.
    WriteLog(QStringLiteral("Email queued in [SysEmailLog] (") + xReason + QStringLiteral(")"), eltWarning,
             edIn);
    return true;
}

// Status S takes the row out of the retry set; the send date and time are stamped and LastError
// cleared. A failed update is logged through Fail and returned as false.
bool TSysEmail::MarkEmailLogSent(int64_t xRecID) {
    try {
        const QDateTime now = rtl::Now();
        db::Query query(&gData->Vantora);
        query.SQL << QStringLiteral(" UPDATE SysEmailLog") << QStringLiteral("    SET [Status] = :pStatus,")
                  << QStringLiteral("        [SendDate] = :pDate,")
                  << QStringLiteral("        [SendTime] = :pTime,")
                  << QStringLiteral("        [LastError] = :pErr")
                  << QStringLiteral("  WHERE [RecID] = :pRecID");
        query.ParamByName(QStringLiteral("pStatus")).SetAsString(QStringLiteral("S"));
        query.ParamByName(QStringLiteral("pDate")).SetAsString(LocalDate(now));
        query.ParamByName(QStringLiteral("pTime")).SetAsString(LocalTime(now));
        query.ParamByName(QStringLiteral("pErr")).SetAsString(QString());
        query.ParamByName(QStringLiteral("pRecID")).SetAsLargeInt(xRecID);
        ExecuteWrite(query);
    } catch (const std::exception& e) {
        Fail(QStringLiteral("MarkEmailLogSent Error: ") + rtl::ErrorMessage(e), edIn);
        return false;
    }
    return true;
}

// Counts one more attempt, a null AttemptCount counting as 0, and stores the error cut to 1024
// characters; xGiveUp sets status X so the row leaves the retry set, otherwise it stays P.
bool TSysEmail::MarkEmailLogAttempt(int64_t xRecID, const QString& xError, bool xGiveUp) {
    try {
        const QDateTime now = rtl::Now();
        db::Query query(&gData->Vantora);
        query.SQL << QStringLiteral(" UPDATE SysEmailLog") << QStringLiteral("    SET [Status] = :pStatus,")
                  << QStringLiteral("        [AttemptCount] = ISNULL([AttemptCount],0) + 1,")
                  << QStringLiteral("        [LastAttempt] = :pAtt,")
                  << QStringLiteral("        [LastError] = :pErr")
                  << QStringLiteral("  WHERE [RecID] = :pRecID");
        query.ParamByName(QStringLiteral("pStatus"))
            .SetAsString(xGiveUp ? QStringLiteral("X") : QStringLiteral("P"));
        query.ParamByName(QStringLiteral("pAtt"))
            .SetAsString(LocalDate(now) + QLatin1Char(' ') + LocalTime(now));
        query.ParamByName(QStringLiteral("pErr")).SetAsString(xError.left(1024));
        query.ParamByName(QStringLiteral("pRecID")).SetAsLargeInt(xRecID);
        ExecuteWrite(query);
    } catch (const std::exception& e) {
        Fail(QStringLiteral("MarkEmailLogAttempt Error: ") + rtl::ErrorMessage(e), edIn);
        return false;
    }
    return true;
}

// Resends up to 50 queued rows of this object's CO and Branch, lowest RecID first, and returns how
// many went out; with alerts off, no network or no data module nothing is tried and 0 is returned.
int32_t TSysEmail::RetryPending() {
    int32_t sent = 0;
    if (!AreAlertsEnabled() || !IsInternetAvailable() || !gData) {
        return 0;
    }
    try {
        db::Query query(&gData->Vantora);
        query.SQL << QStringLiteral(" SELECT TOP(50) [RecID], [EmailType], [Recipient], [Subject], "
                                    "[HTMLBody], [PlainBody], [AttemptCount]")
                  << QStringLiteral("   FROM SysEmailLog WITH (NOLOCK)")
                  << QStringLiteral("  WHERE [CO] = :pCO") << QStringLiteral("    AND [Branch] = :pBranch")
                  << QStringLiteral("    AND [Status] = :pStatus") << QStringLiteral("  ORDER BY [RecID]");
        query.ParamByName(QStringLiteral("pCO")).SetAsString(CO);
        query.ParamByName(QStringLiteral("pBranch")).SetAsString(Branch);
        query.ParamByName(QStringLiteral("pStatus")).SetAsString(QStringLiteral("P"));
        query.Open();
        query.First();
        while (!query.Eof()) {
            const int64_t recID = query.FieldByName(QStringLiteral("RecID")).AsLargeInt();
            const TEmailType type =
                EmailTypeFromCode(query.FieldByName(QStringLiteral("EmailType")).AsString());
            const QString recipient = query.FieldByName(QStringLiteral("Recipient")).AsString();
            const QString subject = query.FieldByName(QStringLiteral("Subject")).AsString();
            QString html = query.FieldByName(QStringLiteral("HTMLBody")).AsString();
            const QString plain = query.FieldByName(QStringLiteral("PlainBody")).AsString();
            const int32_t attempts =
                query.FieldByName(QStringLiteral("AttemptCount")).AsInteger(); // null is 0
            // A row queued without HTML gets a fresh card built from its stored plain text, so the
            // card wraps the whole plain layout and shows the retry's time.
            if (html.isEmpty()) {
                html = BuildHTMLTemplate(type, subject, plain);
            }
            if (SendNow(recipient, subject, html, plain)) {
                // It went out; a failed mark only leaves the row to be sent again.
                MarkEmailLogSent(recID);
                ++sent;
            } else {
                // The test counts this attempt: with the limit of 5 set by
                // SysEmail_InitEmailSystem, a row at AttemptCount 4 that fails gives 4 + 1 >= 5
                // and is marked X; at 3 it stays P with count 4.
                MarkEmailLogAttempt(recID, zLastErrorMessage, attempts + 1 >= zMaxRetryAttempts);
            }
            query.Next();
        }
    } catch (const std::exception& e) {
        // An exception ends the batch; rows already handled keep their marks and the count so far
        // is returned.
        Fail(QStringLiteral("RetryPending Error: ") + rtl::ErrorMessage(e), edIn);
    }
    return sent;
}

// The object is created only once, with a retry limit of 5 that later calls keep; every call
// refreshes CO, Branch, application name and the trimmed default recipient from the globals, so a
// repeat call picks up changed settings.
void SysEmail_InitEmailSystem() {
    if (!gSysEmail) {
        gSysEmail = std::make_unique<TSysEmail>(nullptr);
        gSysEmail->SetMaxRetryAttempts(5);
    }
    gSysEmail->CO = gCO;
    gSysEmail->Branch = gBranch;
    gSysEmail->SetAppName(gEXETitle);
    gSysEmail->SetDefaultRecipient(rtl::Trim(gEmailSMTPEmailTo));
}

// gSysEmail is null afterwards until SysEmail_InitEmailSystem creates a new object.
void SysEmail_Finalize() {
    gSysEmail.reset();
}

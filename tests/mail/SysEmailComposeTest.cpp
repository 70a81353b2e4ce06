/*
 * Exercises the mailer's message building with no network involved. It covers the per-type table
 * of labels, codes, colours and icons, and the mapping from a stored code back to a type. It also
 * covers HTML escaping and line-break conversion, and the two full message forms: an HTML page and
 * a plain-text body. Both forms read the shared format settings, machine name and version, plus
 * the mailer's company and branch. The fixture pins those process-wide values and a manual clock
 * so each form can be compared character for character, then restores the globals afterwards. The
 * last test checks the layout of log lines and that a line written before a log list is attached
 * does not reach it.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/mail/MailerAccess.h"
#include "tests/support/TestSupport.h"

namespace {

using vtatest::Mailer;

// The process-wide values that the builders read, set for one test and put back afterwards.
class ComposeTest : public ::testing::Test {
protected:
    // Saves the shared settings before overwriting them, because they outlive the test and would
    // leak into later ones. The mailer's own fields need no restoring, since each test gets a
    // fresh fixture and so a fresh mailer.
    void SetUp() override {
        fSavedFormat = rtl::FormatSettings();
        // The separator and short date format together give the year/month/day shape, e.g.
        // 2024/05/31, that every expected timestamp below relies on.
        rtl::FormatSettings().DateSeparator = QLatin1Char('/');
        rtl::FormatSettings().ShortDateFormat = QStringLiteral("yyyy/mm/dd");
        fSavedPCName = gPCName;
        fSavedVersion = gVersion;
        // The angle brackets make the two forms differ visibly: the HTML details show the name
        // escaped as TILL&lt;7&gt;, while the plain form keeps it raw.
        gPCName = QStringLiteral("TILL<7>");
        gVersion = QStringLiteral("1.2.3.4");
        // The company gets a blank on each side and the branch a trailing tab, so the expected
        // details value 'ACME / 01' proves that both forms trim them.
        mailer.SetAppName(QStringLiteral("vtaTSOSvr"));
        mailer.CO = QStringLiteral(" ACME ");
        mailer.Branch = QStringLiteral("01\t");
    }
    // Puts back exactly what SetUp changed; the clock and mailer are members and go away with the
    // fixture.
    void TearDown() override {
        rtl::FormatSettings() = fSavedFormat;
        gPCName = fSavedPCName;
        gVersion = fSavedVersion;
    }

    // The builders read the time through this clock, so under the date format above they print
    // 2024/05/31 14:05:09 in the details, and the year 2024 in the HTML footer.
    vtatest::ManualClock clock{QDateTime(QDate(2024, 5, 31), QTime(14, 5, 9))};
    Mailer mailer;

private:
    // A whole copy of the settings record, so TearDown can restore every field with one
    // assignment, including any field SetUp did not touch.
    rtl::TFormatSettings fSavedFormat;
    QString fSavedPCName;
    QString fSavedVersion;
};

// Each of the four known types has its own label, code, three colours and icon. Any other value, 7
// or -1 here, gets the last row: label NOTIFICATION, with the information type's code, colours and
// icon.
TEST_F(ComposeTest, TypeTableLooksUpEveryTypeAndFallsBackToTheLastRow) {
    struct Row {
        int type;
        const char* label;
        const char* code;
        const char* primary;
        const char* dark;
        const char* soft;
        const char* icon;
    };
    const Row rows[] = {
        {etError, "ERROR", "ERR", "#EF4444", "#B91C1C", "#FEF2F2", "&#10005;"},
        {etWarning, "WARNING", "WARN", "#F59E0B", "#B45309", "#FFFBEB", "&#9888;"},
        {etInformation, "INFORMATION", "INFO", "#3B82F6", "#1D4ED8", "#EFF6FF", "&#9432;"},
        {etSuccess, "SUCCESS", "SUCC", "#10B981", "#047857", "#ECFDF5", "&#10003;"},
        {7, "NOTIFICATION", "INFO", "#3B82F6", "#1D4ED8", "#EFF6FF", "&#9432;"},
        {-1, "NOTIFICATION", "INFO", "#3B82F6", "#1D4ED8", "#EFF6FF", "&#9432;"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // Casting an integer outside the named values into the enum is how the fallback row is
        // reached.
        const auto t = static_cast<TEmailType>(r.type);
        EXPECT_EQ(mailer.GetTypeLabel(t), QString::fromLatin1(r.label));
        EXPECT_EQ(mailer.GetTypeCode(t), QString::fromLatin1(r.code));
        EXPECT_EQ(mailer.GetTypePrimaryColor(t), QString::fromLatin1(r.primary));
        EXPECT_EQ(mailer.GetTypeDarkColor(t), QString::fromLatin1(r.dark));
        EXPECT_EQ(mailer.GetTypeSoftColor(t), QString::fromLatin1(r.soft));
        EXPECT_EQ(mailer.GetTypeIcon(t), QString::fromLatin1(r.icon));
    }
}

// The code is compared without regard to case but without trimming, so "err" and "Warn" resolve
// while " ERR" and "ERR " do not. The empty string, the full label "ERROR" and unknown text all
// fall back to the information type. The notification row also carries code INFO, so a stored INFO
// maps back to information.
TEST_F(ComposeTest, EmailTypeFromCodeComparesUntrimmedWithoutCase) {
    const std::pair<const char*, TEmailType> cases[] = {
        {"ERR", etError},        {"err", etError},         {"Warn", etWarning},  {"SUCC", etSuccess},
        {"succ", etSuccess},     {"INFO", etInformation},  {"", etInformation},  {" ERR", etInformation},
        {"ERR ", etInformation}, {"ERROR", etInformation}, {"X", etInformation},
    };
    for (const auto& [code, type] : cases) {
        EXPECT_EQ(mailer.EmailTypeFromCode(QString::fromLatin1(code)), type) << '"' << code << '"';
    }
}

// EncodeHTML replaces <, >, & and the double quote with entities, and leaves the single quote,
// line breaks, tabs and non-ASCII characters as they are. NormaliseBody gives the same escaping,
// then turns each line break into <br> and each tab into four &nbsp;. A null string gives a null
// result from both.
TEST_F(ComposeTest, EncodeAndNormalise) {
    struct Case {
        QString in;
        QString encoded;
        QString normalised;
    };
    const Case cases[] = {
        {QStringLiteral(R"(a<b>&"c" 'd')"), QStringLiteral(R"(a&lt;b&gt;&amp;&quot;c&quot; 'd')"),
         QStringLiteral(R"(a&lt;b&gt;&amp;&quot;c&quot; 'd')")},
        // CR LF is one break, a lone LF and a lone CR one each.
        {QStringLiteral("1\r\n2\n3\r4"), QStringLiteral("1\r\n2\n3\r4"), QStringLiteral("1<br>2<br>3<br>4")},
        {QStringLiteral("\n\r"), QStringLiteral("\n\r"), QStringLiteral("<br><br>")},
        {QStringLiteral("a\tb"), QStringLiteral("a\tb"), QStringLiteral("a&nbsp;&nbsp;&nbsp;&nbsp;b")},
        // An existing entity is encoded again; nothing else is touched.
        {QStringLiteral("&amp; \u00e9\u2713"), QStringLiteral("&amp;amp; \u00e9\u2713"),
         QStringLiteral("&amp;amp; \u00e9\u2713")},
        {QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mailer.EncodeHTML(c.in), c.encoded) << c.in.toStdString();
        EXPECT_EQ(mailer.NormaliseBody(c.in), c.normalised) << c.in.toStdString();
    }
}

// Rebuilds the whole HTML form from its pieces. The raw subject appears escaped twice, once in the
// title and once in the heading. The raw body appears escaped and normalised. The warning type
// supplies the header colours, icon and label plus the notice box colours. The details card shows
// the clock's timestamp, the escaped machine name, the application as name plus ' v' plus version,
// and the trimmed company and branch. The year closes the footer.
TEST_F(ComposeTest, HtmlFormIsThePiecesJoinedInOrder) {
    const QString subject = QStringLiteral("Disk &quot;C:&quot; &lt; 10% &amp; falling");
    const QString body = QStringLiteral("line1<br>line2<br>line3<br>end&nbsp;&nbsp;&nbsp;&nbsp;x &lt;b&gt;");
    // Joining these with an empty separator shows the builder puts nothing between pieces, so the
    // page is one line.
    const QStringList pieces{
        QStringLiteral(R"(<!DOCTYPE html><html lang="en"><head>)"),
        QStringLiteral(R"(<meta charset="UTF-8">)"),
        QStringLiteral(R"(<meta name="viewport" content="width=device-width, initial-scale=1.0">)"),
        QStringLiteral(R"(<title>)"),
        subject,
        QStringLiteral(R"(</title>)"),
        QStringLiteral(R"(</head>)"),
        QStringLiteral(
            R"(<body style="margin:0; padding:0; background-color:#F3F4F6; font-family:-apple-system,BlinkMacSystemFont,Segoe UI,Roboto,Helvetica Neue,Arial,sans-serif;">)"),
        QStringLiteral(
            R"(<table role="presentation" cellpadding="0" cellspacing="0" border="0" width="100%" style="background-color:#F3F4F6; padding:32px 16px;"><tr><td align="center">)"),
        QStringLiteral(
            R"(<table role="presentation" cellpadding="0" cellspacing="0" border="0" width="600" style="max-width:600px; width:100%; background-color:#FFFFFF; border-radius:12px; overflow:hidden; border:1px solid #E5E7EB;">)"),
        QStringLiteral(R"(<tr><td style="background-color:)"),
        QStringLiteral(R"(#F59E0B)"),
        QStringLiteral(R"(; background-image:linear-gradient(135deg,)"),
        QStringLiteral(R"(#F59E0B)"),
        QStringLiteral(R"( 0%,)"),
        QStringLiteral(R"(#B45309)"),
        QStringLiteral(R"( 100%); padding:32px 40px; text-align:center;">)"),
        QStringLiteral(R"(<div style="font-size:44px; line-height:1; color:#FFFFFF; margin-bottom:8px;">)"),
        QStringLiteral(R"(&#9888;)"),
        QStringLiteral(R"(</div>)"),
        QStringLiteral(
            R"(<div style="color:#FFFFFF; font-size:13px; font-weight:700; letter-spacing:2px; text-transform:uppercase;">)"),
        QStringLiteral(R"(WARNING)"),
        QStringLiteral(R"(</div>)"),
        QStringLiteral(R"(</td></tr>)"),
        QStringLiteral(R"(<tr><td style="height:4px; background-color:)"),
        QStringLiteral(R"(#B45309)"),
        QStringLiteral(R"(;"></td></tr>)"),
        QStringLiteral(R"(<tr><td style="padding:32px 40px 8px 40px;">)"),
        QStringLiteral(
            R"(<h1 style="margin:0; color:#111827; font-size:22px; font-weight:700; line-height:1.3;">)"),
        subject,
        QStringLiteral(R"(</h1>)"),
        QStringLiteral(R"(</td></tr>)"),
        QStringLiteral(R"(<tr><td style="padding:8px 40px 28px 40px;">)"),
        QStringLiteral(R"(<div style="color:#374151; font-size:15px; line-height:1.65;">)"),
        body,
        QStringLiteral(R"(</div>)"),
        QStringLiteral(R"(</td></tr>)"),
        QStringLiteral(R"(<tr><td style="padding:0 40px 32px 40px;">)"),
        QStringLiteral(
            R"(<table role="presentation" cellpadding="0" cellspacing="0" border="0" width="100%" style="background-color:)"),
        QStringLiteral(R"(#FFFBEB)"),
        QStringLiteral(R"(; border:1px solid )"),
        QStringLiteral(R"(#F59E0B)"),
        QStringLiteral(R"(; border-left-width:4px; border-radius:6px;">)"),
        QStringLiteral(R"(<tr><td style="padding:16px 20px;">)"),
        QStringLiteral(
            R"(<table role="presentation" cellpadding="0" cellspacing="0" border="0" width="100%">)"),
        QStringLiteral(
            R"(<tr><td style="color:#6B7280; font-size:11px; font-weight:700; text-transform:uppercase; letter-spacing:1px; padding:2px 0;">Timestamp</td>)"),
        QStringLiteral(
            R"(<td align="right" style="color:#111827; font-size:13px; font-weight:500; padding:2px 0;">)"),
        QStringLiteral(R"(2024/05/31 14:05:09)"),
        QStringLiteral(R"(</td></tr>)"),
        QStringLiteral(
            R"(<tr><td style="color:#6B7280; font-size:11px; font-weight:700; text-transform:uppercase; letter-spacing:1px; padding:6px 0 2px 0;">Server</td>)"),
        QStringLiteral(
            R"(<td align="right" style="color:#111827; font-size:13px; font-weight:500; padding:6px 0 2px 0;">)"),
        QStringLiteral(R"(TILL&lt;7&gt;)"),
        QStringLiteral(R"(</td></tr>)"),
        QStringLiteral(
            R"(<tr><td style="color:#6B7280; font-size:11px; font-weight:700; text-transform:uppercase; letter-spacing:1px; padding:6px 0 2px 0;">Application</td>)"),
        QStringLiteral(
            R"(<td align="right" style="color:#111827; font-size:13px; font-weight:500; padding:6px 0 2px 0;">)"),
        QStringLiteral(R"(vtaTSOSvr v1.2.3.4)"),
        QStringLiteral(R"(</td></tr>)"),
        QStringLiteral(
            R"(<tr><td style="color:#6B7280; font-size:11px; font-weight:700; text-transform:uppercase; letter-spacing:1px; padding:6px 0 2px 0;">Company / Branch</td>)"),
        QStringLiteral(
            R"(<td align="right" style="color:#111827; font-size:13px; font-weight:500; padding:6px 0 2px 0;">)"),
        QStringLiteral(R"(ACME / 01)"),
        QStringLiteral(R"(</td></tr>)"),
        QStringLiteral(R"(</table></td></tr></table></td></tr>)"),
        QStringLiteral(
            R"(<tr><td style="padding:20px 40px; background-color:#F9FAFB; border-top:1px solid #E5E7EB; text-align:center;">)"),
        QStringLiteral(
            R"(<div style="color:#6B7280; font-size:12px; line-height:1.5;">Automated notification from the Vantora platform.<br>Please do not reply to this email.</div>)"),
        QStringLiteral(R"(</td></tr>)"),
        QStringLiteral(R"(</table>)"),
        QStringLiteral(R"(2024)"),
        QStringLiteral(R"(</td></tr></table></body></html>)"),
    };
    // The inputs are raw: the quotes, < and & in the subject, and the CR LF, lone LF, lone CR and
    // tab in the body, must come out exactly as in the expected pieces.
    EXPECT_EQ(mailer.BuildHTMLTemplate(etWarning, QStringLiteral(R"(Disk "C:" < 10% & falling)"),
                                       QStringLiteral("line1\r\nline2\nline3\rend\tx <b>")),
              pieces.join(QString()));
}

// Counts non-overlapping occurrences of a literal substring.
int Count(const QString& text, const QString& what) {
    return static_cast<int>(text.count(what));
}

// Checks that every opening tag of each listed element has a matching closing tag, and that the
// page carries no raw line breaks.
TEST_F(ComposeTest, HtmlFormIsBalanced) {
    const QString html = mailer.BuildHTMLTemplate(etError, QStringLiteral("s"), QStringLiteral("b"));
    for (const char* tag : {"table", "tr", "td", "div", "h1", "title", "head", "body", "html"}) {
        const QString name = QString::fromLatin1(tag);
        // Requiring a blank or '>' after the name stops a shorter name counting tags that merely
        // begin with it; '<h1' does not match '<head'. '<!DOCTYPE html>' is not counted as an html
        // opening tag.
        const QRegularExpression open(QStringLiteral("<%1[ >]").arg(name));
        EXPECT_EQ(static_cast<int>(html.count(open)), Count(html, QStringLiteral("</%1>").arg(name))) << tag;
    }
    // The page ends with the closing tags of the outer layout table, the body and the html
    // element.
    EXPECT_TRUE(html.endsWith(QStringLiteral("</td></tr></table></body></html>")));
    // Both checks hold only because the body goes through NormaliseBody, which turns every CR and
    // LF into <br>.
    EXPECT_FALSE(html.contains(QLatin1Char('\n')));
    EXPECT_FALSE(html.contains(QLatin1Char('\r')));
}

// The Company / Branch row appears only when company or branch is non-blank after trimming. Its
// value is 'company / branch', each side trimmed and escaped, so a missing side leaves the slash
// with an empty side. The application value is the name plus ' v' plus the version, with the
// version untrimmed: ' 1.2 ' gives 'vtaTSOSvr v 1.2 '. A blank or empty version shows the name
// alone.
TEST_F(ComposeTest, HtmlDetailsFollowCompanyBranchAndVersion) {
    const QString row = QStringLiteral("Company / Branch</td>");
    // The value-cell style of the later detail rows; the first row, the timestamp, uses 2px
    // padding instead.
    const QString value51 = QStringLiteral(
        R"(<td align="right" style="color:#111827; font-size:13px; font-weight:500; padding:6px 0 2px 0;">)");
    struct Case {
        QString co, branch, version;
        bool row;
        QString companyValue, application;
    };
    // Each case lists company, branch and version, whether the company row is expected, its
    // expected value and the expected application value.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("1.2"), false, QString(), QStringLiteral("vtaTSOSvr v1.2")},
        {QStringLiteral("  "), QStringLiteral("\t "), QStringLiteral("1.2"), false, QString(),
         QStringLiteral("vtaTSOSvr v1.2")},
        {QStringLiteral("ACME"), QString(), QStringLiteral(" 1.2 "), true, QStringLiteral("ACME / "),
         QStringLiteral("vtaTSOSvr v 1.2 ")},
        {QString(), QStringLiteral("B<1>"), QString(), true, QStringLiteral(" / B&lt;1&gt;"),
         QStringLiteral("vtaTSOSvr")},
        {QStringLiteral("A&B"), QStringLiteral("01"), QStringLiteral("  "), true,
         QStringLiteral("A&amp;B / 01"), QStringLiteral("vtaTSOSvr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.co.toStdString() + "|" + c.branch.toStdString() + "|" + c.version.toStdString());
        mailer.CO = c.co;
        mailer.Branch = c.branch;
        gVersion = c.version;
        // Subject and body are empty because only the details card is checked. The trailing
        // '</table>' in the check below shows the company row is the card's last row.
        const QString html = mailer.BuildHTMLTemplate(etSuccess, QString(), QString());
        EXPECT_EQ(html.contains(row), c.row);
        if (c.row) {
            EXPECT_TRUE(html.contains(row + value51 + c.companyValue + QStringLiteral("</td></tr></table>")));
        }
        EXPECT_TRUE(html.contains(QStringLiteral("Application</td>") + value51 + c.application +
                                  QStringLiteral("</td></tr>")));
    }
}

// Moving the clock changes both the timestamp and the footer year, with month, day, hours and
// minutes zero-padded: 2 January 2031 03:04:05 prints as 2031/01/02 03:04:05.
TEST_F(ComposeTest, HtmlTimestampAndYearComeFromTheLocalClock) {
    clock.Set(QDateTime(QDate(2031, 1, 2), QTime(3, 4, 5)));
    const QString html = mailer.BuildHTMLTemplate(etInformation, QString(), QString());
    // The timestamp is the value cell of the first details row, whose style ends in 'padding:2px
    // 0;'.
    EXPECT_TRUE(html.contains(QStringLiteral("padding:2px 0;\">2031/01/02 03:04:05</td></tr>")));
    // The year stands alone between the card's end and the closing tags.
    EXPECT_TRUE(html.endsWith(QStringLiteral("</td></tr></table>2031</td></tr></table></body></html>")));
    // Empty subject and body leave their places empty.
    EXPECT_TRUE(html.contains(QStringLiteral("<title></title>")));
    // The body div is the one styled with line-height 1.65; empty input leaves it empty.
    EXPECT_TRUE(html.contains(QStringLiteral("line-height:1.65;\"></div>")));
}

// In the plain form, subject and body stay unescaped, and the body's mixed line breaks and tab
// pass through untouched. The builder frames them with '[LABEL]', a rule, the subject, another
// rule and a blank line; then after the body a blank line, a rule, aligned detail lines and a
// two-line footer. Every line the builder adds ends in CR LF.
TEST_F(ComposeTest, PlainFormKeepsTheTextAsItIs) {
    // A rule of 60 hyphens, used three times in the expected text.
    const QString rule(60, QLatin1Char('-'));
    const QString expected = QStringLiteral("[WARNING]\r\n") + rule + QStringLiteral("\r\n") +
                             QStringLiteral(R"(Disk "C:" < 10% & falling)") + QStringLiteral("\r\n") + rule +
                             QStringLiteral("\r\n\r\nline1\r\nline2\nline3\rend\tx <b>\r\n\r\n") + rule +
                             QStringLiteral("\r\n"
                                            "Timestamp   : 2024/05/31 14:05:09\r\n"
                                            "Server      : TILL<7>\r\n"
                                            "Application : vtaTSOSvr v1.2.3.4\r\n"
                                            "CO / Branch : ACME / 01\r\n"
                                            "\r\n"
                                            "This is an automated notification from the Vantora platform.\r\n"
                                            "Please do not reply to this email.\r\n");
    EXPECT_EQ(mailer.BuildPlainTextBody(etWarning, QStringLiteral(R"(Disk "C:" < 10% & falling)"),
                                        QStringLiteral("line1\r\nline2\nline3\rend\tx <b>")),
              expected);
}

// The plain form treats blanks differently from the HTML form. The application line prints ' v'
// and the version even when the version is empty or blank, giving 'vtaTSOSvr v' or 'vtaTSOSvr v 2
// '. The CO / Branch line appears only when company or branch is non-blank after trimming, with
// each side trimmed and not escaped.
TEST_F(ComposeTest, PlainFormDetailLines) {
    struct Case {
        QString co, branch, version;
        QString application;
        QString coLine; // empty: no line
    };
    // A case with no company line expects the application line to be followed directly by the
    // blank line before the footer.
    const Case cases[] = {
        {QString(), QString(), QString(), QStringLiteral("Application : vtaTSOSvr v\r\n"), QString()},
        {QStringLiteral(" "), QStringLiteral("  "), QStringLiteral(" 2 "),
         QStringLiteral("Application : vtaTSOSvr v 2 \r\n"), QString()},
        {QStringLiteral(" ACME"), QString(), QStringLiteral("2"),
         QStringLiteral("Application : vtaTSOSvr v2\r\n"), QStringLiteral("CO / Branch : ACME / \r\n")},
        {QString(), QStringLiteral("B1 "), QStringLiteral("2"),
         QStringLiteral("Application : vtaTSOSvr v2\r\n"), QStringLiteral("CO / Branch :  / B1\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.co.toStdString() + "|" + c.branch.toStdString());
        mailer.CO = c.co;
        mailer.Branch = c.branch;
        gVersion = c.version;
        const QString text =
            mailer.BuildPlainTextBody(etInformation, QStringLiteral("S"), QStringLiteral("B"));
        EXPECT_TRUE(text.startsWith(QStringLiteral("[INFORMATION]\r\n")));
        // Looks for the application line followed by either the company line or a bare CR LF,
        // which shows what comes straight after it.
        EXPECT_TRUE(text.contains(c.application + (c.coLine.isEmpty() ? QStringLiteral("\r\n") : c.coLine)));
        EXPECT_EQ(text.contains(QStringLiteral("CO / Branch : ")), !c.coLine.isEmpty());
    }
    // An out-of-range type uses the fallback NOTIFICATION label in the plain header too.
    EXPECT_TRUE(mailer.BuildPlainTextBody(static_cast<TEmailType>(9), QString(), QString())
                    .startsWith(QStringLiteral("[NOTIFICATION]\r\n")));
}

// A log line is made of a type mark, a direction, the bracketed month/day-hour:minute:second
// stamp, two blanks and the message. The mark is '!' for an error, '?' for a warning and nothing
// for information. The direction is ' <- ' for in, ' -> ' for out and two blanks for none. A
// warning going in gives '? <- [05/31-14:05:09]  m'.
TEST_F(ComposeTest, WriteLogLineLayout) {
    QStringList log;
    // Written before any list is attached; the last check shows the message never reaches the list
    // attached afterwards.
    mailer.WriteLog(QStringLiteral("dropped"), eltError, edIn); // no list yet
    mailer.SetLogMessages(&log);
    rtl::FormatSettings().TimeSeparator = QLatin1Char('.'); // the log always uses a colon
    const std::tuple<TEmailLogType, TEmailLogDirection, const char*> cases[] = {
        {eltInformation, edNone, "  [05/31-14:05:09]  m"}, {eltWarning, edIn, "? <- [05/31-14:05:09]  m"},
        {eltError, edOut, "! -> [05/31-14:05:09]  m"},     {eltInformation, edOut, " -> [05/31-14:05:09]  m"},
        {eltError, edNone, "!  [05/31-14:05:09]  m"},
    };
    for (const auto& [type, direction, expected] : cases) {
        mailer.WriteLog(QStringLiteral("m"), type, direction);
        EXPECT_EQ(log.last(), QString::fromLatin1(expected));
    }
    // One line per case, so the list holds exactly the five lines written after it was attached.
    EXPECT_EQ(log.size(), 5);
    EXPECT_FALSE(log.join(QString()).contains(QStringLiteral("dropped")));
}

} // namespace

/*
 * Runs st_TamsoraUpdates end to end against a local sandbox process that records every request and
 * answers as told. Each test adds documents through the TamsoraStore fixture, and Upload then
 * loads the settings as the trigger processing does and uploads the opened selection. The tests
 * then check the posted batch, the request and response text that were kept, st_ErrorMsg, the
 * SysTamsoraLogs rows, the service log, and that every handle is freed. The paths covered are an
 * accepted batch, a refusal, an unreachable platform, unreadable documents, build errors and an
 * error after the post. A further test checks that an upload after st_InitVars starts from empty
 * globals.
 */
#include "tests/upload/SysTamsoraFixture.h"

#include <QJsonObject>

#include "foundation/SysFuncGlobal.h"
#include "foundation/SysServerUtils.h"
#include "tests/support/Sandbox.h"

using nlohmann::ordered_json;
using tamsoratest::DocRows;
using tamsoratest::LineRow;
using vtatest::SandboxProcess;

namespace {

// st_ErrorMsg is expected to start with this when the post itself fails, whether the platform
// refused the batch or could not be reached. Tests compare against it or strip it to get the
// reason.
const QString kFailedToSend =
    QStringLiteral("[st_TamsoraUpdates] Failed To Send Transaction Batch! Reason: ");
// Prefix for failures that end in the exception path, such as an amount that cannot be read or an
// error after the post. Tests only check that some text follows it.
const QString kUnexpected = QStringLiteral("[st_TamsoraUpdates] Error has occured doing tamsora updates: ");
// The whole of st_ErrorMsg when the batch payload could not be built; nothing is posted then.
const QString kNoPayload = QStringLiteral("Unable to Create Tamsora Transaction Batch Payload!");

// Fixture over TamsoraStore that runs the upload against the sandbox and reads back its traces:
// the log table, the service log and the handles that must be freed.
class TamsoraUpload : public tamsoratest::TamsoraStore {
protected:
    // Settings as the trigger processing loads them, then the upload of the open selection.
    bool Upload(const QString& baseURL, const QString& user = QStringLiteral("svc user"),
                const QString& co = QStringLiteral("01"), const QString& branch = QStringLiteral("B1")) {
        // st_InitVars empties the partner number and the default cash account, as
        // SecondBatchStartsFresh checks. They are saved here and put back, so values a test set
        // before calling survive.
        const QString partner = st_TamsoraPartnerNo, cash = st_DefCashAccount;
        st_InitVars();
        st_BaseURL = baseURL;
        st_Username = user;
        st_Password = QStringLiteral("s3cret;pw");
        st_PlatformType = QStringLiteral("POS");
        st_TamsoraPartnerNo = partner;
        st_DefCashAccount = cash;
        OpenTriggers(co, branch);
        // The upload's own result. st_ErrorMsg, st_APIRequest, st_APIResponse and st_DocNo keep
        // what it left, for the assertions.
        return st_TamsoraUpdates();
    }

    // Every outcome, success or failure, must leave the client object and all five queries freed.
    // Each test ends with this check.
    void ExpectReleased() const {
        EXPECT_FALSE(oTamsoraAPI);
        EXPECT_FALSE(vQryDocHeader);
        EXPECT_FALSE(vQryDocDetails);
        EXPECT_FALSE(vQryDocPayments);
        EXPECT_FALSE(vQryRedeem);
        EXPECT_FALSE(vQryStkDept);
    }

    // Scalar gives text, so counts are compared against strings such as "0" and "1". LogColumn
    // reads one row, which is enough because every test that reads columns first asserts exactly
    // one row.
    QString LogRows() const { return Scalar(QStringLiteral("SELECT COUNT(*) FROM SysTamsoraLogs")); }
    QString LogColumn(const QString& column) const {
        return Scalar(QStringLiteral("SELECT [%1] FROM SysTamsoraLogs").arg(column));
    }

    // The service log from the first line that holds from on.
    static QStringList LogLinesSince(const QString& from) {
        // Lines are split on CRLF, so the service log is expected to use Windows line ends.
        const QStringList all = vtatest::ReadText(syss_ServiceLogFile()).split(QStringLiteral("\r\n"));
        QStringList lines;
        for (const QString& l : all) {
            // Once one line has matched, every later line is kept whether it holds from or not.
            // For a, "x from y", b the result is "x from y", b; with no match it is empty.
            if (!lines.isEmpty() || l.contains(from)) {
                lines << l;
            }
        }
        return lines;
    }

    // Started only by the tests that need a platform; UnreachablePlatform never starts it.
    SandboxProcess sandbox;
};

TEST_F(TamsoraUpload, AcceptedBatch) {
    sandbox.Start();
    // The default rows give document INV1 with the account name Jane Doe, as the checks on the
    // sent JSON show.
    AddDocument(DocRows{});
    DocRows second;
    second.docNo = QStringLiteral("INV2");
    // The sent cardholderNumber is expected to be C2, the part before " - ".
    second.uField4 = QStringLiteral("C2 - Jane");
    AddDocument(second);

    EXPECT_TRUE(Upload(sandbox.BaseURL()));
    EXPECT_TRUE(st_ErrorMsg.isEmpty());
    const QStringList bodies = sandbox.RecordedBodies();
    ASSERT_EQ(bodies.size(), 1);
    // The text kept in st_APIRequest must be, byte for byte, the body the platform received.
    EXPECT_EQ(bodies[0], st_APIRequest);
    EXPECT_EQ(st_APIResponse, QStringLiteral(R"({"status":"accepted","batchId":"1"})"));

    const ordered_json sent = ordered_json::parse(st_APIRequest.toStdString());
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent["transactions"].size(), 2u);
    EXPECT_EQ(sent["transactions"][0]["transactionId"], "INV1");
    EXPECT_EQ(sent["transactions"][1]["cardholderNumber"], "C2");
    // Member order is checked on the raw text, since parsing would hide it: accountName must come
    // first.
    EXPECT_TRUE(st_APIRequest.startsWith(QStringLiteral(R"({"transactions":[{"accountName":"Jane Doe",)")));

    const QJsonObject request = sandbox.RecordedRequests().value(0);
    EXPECT_EQ(request.value("path").toString(), QStringLiteral("/rewards/api/transaction/transaction-batch"));
    EXPECT_EQ(SandboxProcess::HeaderValues(request, "X-USERNAME"), QStringList{"svc user"});
    EXPECT_EQ(SandboxProcess::HeaderValues(request, "X-PASSWORD"), QStringList{"s3cret;pw"});
    EXPECT_EQ(SandboxProcess::HeaderValues(request, "X-PLATFORM-TYPE"), QStringList{"POS"});

    // An accepted batch writes no row to SysTamsoraLogs.
    EXPECT_EQ(LogRows(), QStringLiteral("0"));
    ExpectReleased();
    // The keys stay those of the last document for the trigger processing.
    EXPECT_EQ(st_DocNo, QStringLiteral("INV2"));

    // Only lines from the start of this upload count, not earlier lines of the same file.
    const QStringList lines = LogLinesSince(QStringLiteral("Fetching Documents for Transaction Batch"));
    const QStringList expected = {
        "Fetching Documents for Transaction Batch",
        "Processing Document No: INV1",
        "Creating JSON Payload for Document No: INV1",
        "Processing Document No: INV2",
        "Creating JSON Payload for Document No: INV2",
        "Transaction Batch Payload has been created!INV2",
        "Committing JSON Payload to Tamsora Platform: " + sandbox.BaseURL(),
        "Successfully Committed JSON Payload to: " + sandbox.BaseURL(),
    };
    ASSERT_GE(lines.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Two blanks separate the bracketed prefix from the message, which ends the line. The
        // payload line runs straight into the last document number.
        EXPECT_TRUE(lines[i].endsWith("]  " + expected[i])) << lines[i].toStdString();
        // Information, outgoing, behind the file's own time stamp.
        EXPECT_TRUE(lines[i].mid(lines[i].indexOf("] - ") + 4).startsWith(" -> [")) << lines[i].toStdString();
    }
    // The password must not appear anywhere in the service log, not only in this upload's lines.
    EXPECT_FALSE(vtatest::ReadText(syss_ServiceLogFile()).contains(QStringLiteral("s3cret")));
}

TEST_F(TamsoraUpload, RefusedBatchWritesTheLogRow) {
    const QString refusal = QStringLiteral(R"({"errorMessage":"Card O'Neil unknown"})");
    // The sandbox refuses every request with status 400 and this body.
    sandbox.Start({"--status", "400", "--body", refusal});
    DocRows first;
    // Company and branch are longer than ten characters; the log row keeps only the first ten.
    first.co = QStringLiteral("COMPANY-0001X");
    first.branch = QStringLiteral("BRANCH-LONG-7");
    AddDocument(first);
    DocRows last = first;
    // Apostrophes here and in the refusal body check that the log row stores these texts exactly
    // as given.
    last.docNo = QStringLiteral("INV'9");
    last.txTp = QStringLiteral("POSCSR");
    last.cardNo = QStringLiteral("777");
    AddDocument(last);

    EXPECT_FALSE(Upload(sandbox.BaseURL(), QStringLiteral("svc user"), first.co, first.branch));
    // The refusal reason is the status and the whole body, following "Request failed".
    const QString reason = QStringLiteral("Request failed: 400 ") + refusal;
    EXPECT_EQ(st_ErrorMsg, kFailedToSend + reason);
    EXPECT_EQ(sandbox.RecordedBodies(), QStringList{st_APIRequest});
    // On a refusal no response text is kept, only the error.
    EXPECT_TRUE(st_APIResponse.isEmpty());
    ExpectReleased();

    // One row per failed batch, not one per document. Its document keys come from the last
    // document: INV'9, POSCSR and 777.
    ASSERT_EQ(LogRows(), QStringLiteral("1"));
    // Only the first ten characters of LogDate are compared, and sfg_Date(0) itself must be ten
    // characters long.
    const QString date = sfg_Date(0);
    const std::vector<std::pair<QString, QString>> row = {
        {"CO", "COMPANY-00"},
        {"Branch", "BRANCH-LON"},
        {"LogDate", date.left(10)},
        {"DocNo", "INV'9"},
        {"TxTp", "POSCSR"},
        {"APIRequestbody", st_APIRequest},
        {"APIResponse", ""},
        {"APIErrorMsg", reason},
        {"APIEndpoint", "Transaction Batch"},
        {"BaseURL", sandbox.BaseURL()},
        {"XUsername", "svc user"},
        {"XPassword", ""},
        {"XPlatformType", "POS"},
        {"CardNo", "777"},
    };
    for (const auto& [column, value] : row) {
        EXPECT_EQ(LogColumn(column), value) << column.toStdString();
    }
    EXPECT_EQ(date.size(), 10);
    // No success line may follow a refusal.
    EXPECT_FALSE(LogLinesSince("Fetching Documents").join('\n').contains("Successfully Committed"));
}

TEST_F(TamsoraUpload, UnreachablePlatform) {
    AddDocument(DocRows{});
    // Nothing listens on this port, so the connection itself fails.
    const QString url = QStringLiteral("http://127.0.0.1:%1/rewards/api").arg(vtatest::UnusedPort());
    EXPECT_FALSE(Upload(url));
    ASSERT_TRUE(st_ErrorMsg.startsWith(kFailedToSend));
    const QString reason = st_ErrorMsg.mid(kFailedToSend.size());
    EXPECT_FALSE(reason.isEmpty());
    // A transport failure carries the network layer's message, not the status form of a refusal.
    EXPECT_FALSE(reason.startsWith(QStringLiteral("Request failed")));
    // The request text is built and kept even though nothing answered.
    EXPECT_FALSE(st_APIRequest.isEmpty());
    EXPECT_TRUE(st_APIResponse.isEmpty());
    ASSERT_EQ(LogRows(), QStringLiteral("1"));
    // Transport failures also write a log row, with the reason and the base URL.
    EXPECT_EQ(LogColumn("APIErrorMsg"), reason);
    EXPECT_EQ(LogColumn("BaseURL"), url);
    ExpectReleased();
}

TEST_F(TamsoraUpload, DocumentThatCannotBeReadPostsNothing) {
    struct Case {
        const char* name;
        QString breakSql;
        int dialogs;
    };
    // In both cases the second document's only line has no stock item. The second case also drops
    // the payments table. Both must end with the same message and differ only in the error dialogs
    // shown.
    const std::vector<Case> cases = {
        {"second document without stock items", {}, 0},
        {"payments unreadable", "DROP TABLE DOCPayments", 1},
    };
    sandbox.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing the query and clearing the trigger and document tables lets each case start from
        // only its own two documents.
        gData->qryTamsora.Close();
        Exec(QStringLiteral("DELETE FROM SvrVIPTrig; DELETE FROM DOCHeader; DELETE FROM DOCDetails;"));
        // Reset here so the dialog count belongs to this case alone.
        responder.Clear();
        AddDocument(DocRows{});
        DocRows second;
        second.docNo = QStringLiteral("INV2");
        second.lines = {LineRow{.stockCode = "S-none", .hasItem = false}};
        AddDocument(second);
        if (!c.breakSql.isEmpty()) {
            Exec(c.breakSql);
        }
        EXPECT_FALSE(Upload(sandbox.BaseURL()));
        EXPECT_EQ(st_ErrorMsg, kNoPayload);
        EXPECT_TRUE(st_APIRequest.isEmpty());
        EXPECT_TRUE(st_APIResponse.isEmpty());
        EXPECT_EQ(responder.Count("ErrorDlg"), c.dialogs);
        ExpectReleased();
    }
    // Across all cases nothing was posted and no log row was written.
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
    EXPECT_EQ(LogRows(), QStringLiteral("0"));
}

TEST_F(TamsoraUpload, ErrorsOfTheBuildEndTheBatch) {
    sandbox.Start();
    struct Case {
        const char* name;
        QMap<QString, QVariant> header;
        LineRow line;
    };
    // A header amount that cannot be converted throws while the payload is being built.
    const std::vector<Case> cases = {
        {"unreadable amount", {{"TotalVAT", "n/a"}}, LineRow{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gData->qryTamsora.Close();
        Exec(QStringLiteral("DELETE FROM SvrVIPTrig; DELETE FROM DOCHeader; DELETE FROM DOCDetails;"));
        DocRows d;
        d.header = c.header;
        d.lines = {c.line};
        AddDocument(d);
        EXPECT_FALSE(Upload(sandbox.BaseURL()));
        ASSERT_TRUE(st_ErrorMsg.startsWith(kUnexpected)) << st_ErrorMsg.toStdString();
        EXPECT_GT(st_ErrorMsg.size(), kUnexpected.size());
        EXPECT_TRUE(st_APIRequest.isEmpty());
        EXPECT_TRUE(st_APIResponse.isEmpty());
        ExpectReleased();
    }
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
    EXPECT_EQ(LogRows(), QStringLiteral("0"));
}

TEST_F(TamsoraUpload, ErrorAfterThePostKeepsTheBatchText) {
    // The log row needs the common server's date; without the common database the refusal ends in the
    // exception path with the batch text already kept.
    sandbox.Start({"--status", "500"});
    AddDocument(DocRows{});
    cData->CloseDB_Common();
    EXPECT_FALSE(Upload(sandbox.BaseURL()));
    EXPECT_TRUE(st_ErrorMsg.startsWith(kUnexpected)) << st_ErrorMsg.toStdString();
    // The post did happen, and st_APIRequest keeps its text despite the later exception.
    EXPECT_EQ(sandbox.RecordedBodies(), QStringList{st_APIRequest});
    EXPECT_FALSE(st_APIRequest.isEmpty());
    EXPECT_TRUE(st_APIResponse.isEmpty());
    EXPECT_EQ(LogRows(), QStringLiteral("0"));
    EXPECT_EQ(responder.Count("ErrorDlg"), 1); // the server date's own report
    ExpectReleased();
}

TEST_F(TamsoraUpload, SecondBatchStartsFresh) {
    sandbox.Start({"--status", "400"});
    AddDocument(DocRows{});
    EXPECT_FALSE(Upload(sandbox.BaseURL(), QStringLiteral("first")));
    ExpectReleased();
    EXPECT_EQ(LogRows(), QStringLiteral("1"));

    // Resets every upload global: each listed string must be empty afterwards and st_SYCValue
    // zero.
    st_InitVars();
    for (const QString* s : {&st_ErrorMsg, &st_APIRequest, &st_APIResponse, &st_DocNo, &st_TamsoraCardNo,
                             &st_BaseURL, &st_Password, &st_DefCashAccount, &st_TamsoraPartnerNo}) {
        EXPECT_TRUE(s->isEmpty());
    }
    EXPECT_EQ(st_SYCValue, 0);

    gData->qryTamsora.Close();
    // Gives the trigger rows already present status 9. The next selection then holds only INV2, as
    // the transaction count below checks.
    Exec(QStringLiteral("UPDATE SvrVIPTrig SET Status = '9'"));
    // Back to acceptance. The default body's batchId is 2 because the sandbox counts every
    // resource request, the refused one included.
    sandbox.SetAnswer(201);
    DocRows next;
    next.docNo = QStringLiteral("INV2");
    AddDocument(next);
    // Set after st_InitVars; Upload saves and restores them around its own reset.
    st_DefCashAccount = QStringLiteral("CASH");
    st_TamsoraPartnerNo = QStringLiteral("P-77");
    EXPECT_TRUE(Upload(sandbox.BaseURL(), QStringLiteral("second")));
    EXPECT_TRUE(st_ErrorMsg.isEmpty());
    EXPECT_EQ(st_APIResponse, QStringLiteral(R"({"status":"accepted","batchId":"2"})"));

    const QStringList bodies = sandbox.RecordedBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[1], st_APIRequest);
    const ordered_json sent = ordered_json::parse(bodies[1].toStdString());
    ASSERT_EQ(sent["transactions"].size(), 1u);
    EXPECT_EQ(sent["transactions"][0]["transactionId"], "INV2");
    EXPECT_EQ(SandboxProcess::HeaderValues(sandbox.RecordedRequests().value(1), "X-USERNAME"),
              QStringList{"second"});
    // Success adds no row, so the refusal's row is still the only one.
    EXPECT_EQ(LogRows(), QStringLiteral("1"));
    ExpectReleased();
}

} // namespace

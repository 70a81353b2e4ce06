/*
 * Tests of sysTSO_ProcessTransactionBatch against a sandbox process that records the request
 * bodies it receives and gives a set answer. Each test adds documents with their triggers in
 * SvrVIPTrig through the fixture, runs one or more batches, and checks the trigger rows, the
 * recorded bodies, the log file and SysTamsoraLogs. In these tests Status '0' is pending, '9' is
 * sent and '5' is failed. The fixture's manual clock fixes the date and time, so the process date,
 * process time and log stamps can be compared as exact text.
 */
#include "upload/SysTSOControl.h"
#include "foundation/DataUCMN.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/db/Database.h"
#include "platform/os/CloseGrace.h"
#include "platform/os/TerminationSignals.h"
#include "platform/ui/Application.h"
#include "tests/support/Sandbox.h"
#include "tests/support/TestSupport.h"
#include "tests/upload/SysTamsoraFixture.h"

namespace {
using tamsoratest::DocRows;

class TriggerProcessing : public tamsoratest::TamsoraStore {
protected:
    void SetUp() override {
        TamsoraStore::SetUp();
        sandbox.Start();
        // SYS 211 is given the sandbox's BaseURL, which is read after Start. Each Param call
        // appends a new entry to gParameters.
        Param("SYS", 211, sandbox.BaseURL());
        Param("SYS", 212, "svc");
        Param("SYS", 213, "platform-secret");
        Param("SYS", 214, "POS");
        Param("SYS", 215, "P-77");
        Param("CO", 76, "CASH");
        // The company and branch choose the store whose triggers are selected; the selection test
        // shows that rows with another CO or Branch are left alone.
        sysTSO_CO = QStringLiteral("01");
        sysTSO_Branch = QStringLiteral("B1");
    }
    static void Param(const char* code, int no, const QString& value) {
        auto p = std::make_unique<TParameter>();
        p->ParamCode = QString::fromLatin1(code);
        p->ParamNo = no;
        p->ParamValue = value;
        // Entries are appended without checking for an existing code and number.
        gParameters->push_back(std::move(p));
    }
    QString Log() const { return vtatest::ReadText(env.Folder() + QStringLiteral("LOGS/vtaTSOSvr.log")); }
    QString Column(const QString& column, const QString& docNo) const {
        return Scalar(QStringLiteral("SELECT [%1] FROM SvrVIPTrig WHERE DocNo = %2")
                          .arg(column, rtl::QuotedStr(docNo)));
    }
    QString Count(const char* where) const {
        // where is appended as raw SQL, so callers quote their own values.
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig WHERE ") + QString::fromLatin1(where));
    }

    // The clock is set to 2024-06-03 08:15:30, which gives the expected ProcessDate "2024/06/03",
    // ProcessTime "08:15:30" and log stamps "[06/03-08:15:30]".
    vtatest::ManualClock clock{QDateTime(QDate(2024, 6, 3), QTime(8, 15, 30))};
    vtatest::SandboxProcess sandbox;
};
} // namespace

TEST_F(TriggerProcessing, TwelvePendingGoOutTenOldestFirst) {
    for (int i = 1; i <= 12; ++i) {
        DocRows d;
        // Zero-padding gives INV01 to INV12, so the first ten documents are INV01 to INV10.
        d.docNo = QStringLiteral("INV%1").arg(i, 2, 10, QLatin1Char('0'));
        AddDocument(d);
    }
    sysTSO_ProcessTransactionBatch();
    // Ten of the twelve are sent: a single POST whose body holds ten transactionId keys, while
    // INV11 and INV12 stay '0'.
    EXPECT_EQ(Count("Status = '9'"), QStringLiteral("10"));
    EXPECT_EQ(Column("Status", "INV11"), QStringLiteral("0"));
    EXPECT_EQ(Column("Status", "INV12"), QStringLiteral("0"));
    const QStringList bodies = sandbox.RecordedBodies();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].count(QStringLiteral("\"transactionId\"")), 10);
    // Each sent trigger stores the whole batch body in APIRequest, not only its own transaction.
    EXPECT_EQ(Column("APIRequest", "INV01"), bodies[0]);
    EXPECT_EQ(Column("APIRequest", "INV10"), bodies[0]);
    EXPECT_FALSE(Column("APIResponse", "INV01").isEmpty());
    EXPECT_EQ(Column("ReturnMsg", "INV05"), QStringLiteral("Successfully Processed!"));
    EXPECT_EQ(Column("ProcessUser", "INV05"), QStringLiteral("TRSVR"));
    EXPECT_EQ(Column("ProcessDate", "INV05"), QStringLiteral("2024/06/03"));
    EXPECT_EQ(Column("ProcessTime", "INV05"), QStringLiteral("08:15:30"));
    EXPECT_EQ(Column("ProcessMacID", "INV05"), gPCName);
    // The batch leaves its query closed.
    EXPECT_FALSE(gData->qryTamsora.Active());
    for (const char* line :
         {"Processing Transaction Batch...", "-> [06/03-08:15:30]  Local triggers found to process: 10",
          "Processing LOCAL Trigger: Transaction Type: [POSTSO]",
          "<- [06/03-08:15:30]  10 records processed."}) {
        EXPECT_TRUE(Log().contains(QString::fromLatin1(line))) << line;
    }

    // The second run takes the two that were left: twelve rows are now '9', and the second body
    // holds two transactions.
    sysTSO_ProcessTransactionBatch();
    EXPECT_EQ(Count("Status = '9'"), QStringLiteral("12"));
    ASSERT_EQ(sandbox.RecordedBodies().size(), 2);
    EXPECT_EQ(sandbox.RecordedBodies()[1].count(QStringLiteral("\"transactionId\"")), 2);
}

TEST_F(TriggerProcessing, OnlyPendingUploadTriggersOfTheStoreAreSelected) {
    DocRows other;
    other.docNo = QStringLiteral("X1");
    AddDocument(other);
    // Each added row differs from a pending upload trigger of store 01/B1 in one respect: X1 has
    // branch B2, X2 has type POSXXX, X3 has status '5', X4 has Text1 POSINV and X5 has company 02.
    // Four rows stay '0', because X3 was never pending.
    Exec(QStringLiteral(
        "UPDATE SvrVIPTrig SET Branch = 'B2' WHERE DocNo = 'X1';"
        "INSERT INTO SvrVIPTrig (Status, CO, Branch, TxTp, Text1, DocNo) VALUES "
        "('0', '01', 'B1', 'POSXXX', 'POSCSH', 'X2'), ('5', '01', 'B1', 'POSTSO', 'POSCSH', 'X3'),"
        "('0', '01', 'B1', 'POSTSO', 'POSINV', 'X4'), ('0', '02', 'B1', 'POSTSO', 'POSCSH', 'X5')"));
    sysTSO_ProcessTransactionBatch();
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
    EXPECT_EQ(Count("Status = '0'"), QStringLiteral("4"));
    EXPECT_TRUE(Log().contains(QStringLiteral("<- [06/03-08:15:30]  No local triggers found to process.")));
    // Nothing was found, so the batch ends before reading the platform settings.
    EXPECT_TRUE(st_BaseURL.isEmpty()); // no settings read
}

TEST_F(TriggerProcessing, RefusedBatchMarksEveryRowFailedOnce) {
    // With a 422 answer, all three triggers are marked '5' with the same message, which ends with
    // the status code and the body. APIRequest keeps the body that was sent, APIResponse stays
    // empty, and SysTamsoraLogs gains a single row for the batch.
    sandbox.SetAnswer(422, QStringLiteral("{\"errorMessage\":\"card 'x' unknown\"}"));
    for (const char* no : {"F1", "F2", "F3"}) {
        DocRows d;
        d.docNo = QString::fromLatin1(no);
        AddDocument(d);
    }
    sysTSO_ProcessTransactionBatch();
    EXPECT_EQ(Count("Status = '5'"), QStringLiteral("3"));
    const QString message = Column("ReturnMsg", "F1");
    EXPECT_EQ(message,
              QStringLiteral("[st_TamsoraUpdates] Failed To Send Transaction Batch! Reason: Request failed: "
                             "422 {\"errorMessage\":\"card 'x' unknown\"}"));
    EXPECT_EQ(Column("ReturnMsg", "F3"), message);
    EXPECT_EQ(Column("APIRequest", "F2"), sandbox.RecordedBodies().value(0));
    EXPECT_TRUE(Column("APIResponse", "F2").isEmpty());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM SysTamsoraLogs")), QStringLiteral("1"));

    sandbox.SetAnswer(201);
    sysTSO_ProcessTransactionBatch();
    // The second run finds no pending rows, so the count of recorded bodies stays at one.
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1); // failed rows are never selected again
}

TEST_F(TriggerProcessing, LongReasonIsCutAndQuotesSurvive) {
    // A reason of 300 single quotes is cut to 200 characters, and the ending quotes show they are
    // stored as written. The company and document number with a quote check that the selection and
    // the marking still find the row.
    sandbox.SetAnswer(500, QString(300, QLatin1Char('\'')));
    DocRows d;
    d.co = QStringLiteral("O'K");
    d.docNo = QStringLiteral("Q'1");
    AddDocument(d);
    sysTSO_CO = QStringLiteral("O'K");
    sysTSO_ProcessTransactionBatch();
    EXPECT_EQ(Column("Status", "Q'1"), QStringLiteral("5"));
    const QString message = Column("ReturnMsg", "Q'1");
    EXPECT_EQ(message.size(), 200);
    EXPECT_TRUE(message.endsWith(QStringLiteral("''''")));
}

TEST_F(TriggerProcessing, UnreadableServerDateLeavesRowsPending) {
    AddDocument(DocRows{});
    // Closing the common connection makes the server date unreadable. The POST still goes out (one
    // body is recorded), but the triggers stay '0' and a single ErrorDlg is shown.
    cData->CloseDB_Common();
    sysTSO_ProcessTransactionBatch();
    EXPECT_EQ(Count("Status = '0'"), QStringLiteral("1"));
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1);
    EXPECT_TRUE(gErrorMsg.startsWith(QStringLiteral("SQL Error reading Server Triggers on [] \r")));
    EXPECT_TRUE(
        Log().contains(QStringLiteral("! <- [06/03-08:15:30]  SQL Error reading Server Triggers on [] ")));
    EXPECT_EQ(responder.Count(QStringLiteral("ErrorDlg")), 1); // the date's own report
}

// The selection ignores letter case, so the type test does too: such a batch is sent, not just marked.
TEST_F(TriggerProcessing, TriggerTypeInAnyLetterCaseIsSent) {
    const struct {
        const char* type;
        const char* docNo;
    } cases[] = {{"postso", "LC1"}, {"PostSo", "LC2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        DocRows d;
        d.docNo = QString::fromLatin1(c.docNo);
        AddDocument(d);
        Exec(QStringLiteral("UPDATE SvrVIPTrig SET TxTp = '%1' WHERE DocNo = '%2'")
                 .arg(QLatin1String(c.type), d.docNo));
        // The count is taken before each run, so each case checks for exactly one new body.
        const qsizetype posted = sandbox.RecordedBodies().size();
        sysTSO_ProcessTransactionBatch();
        ASSERT_EQ(sandbox.RecordedBodies().size(), posted + 1);
        EXPECT_TRUE(sandbox.RecordedBodies().last().contains(
            QStringLiteral("\"transactionId\":\"%1\"").arg(d.docNo)));
        EXPECT_EQ(Column("Status", d.docNo), QStringLiteral("9"));
        EXPECT_EQ(Column("APIRequest", d.docNo), sandbox.RecordedBodies().last());
    }
}

// A program that is closing starts no request: the batch stays pending for the next start.
TEST_F(TriggerProcessing, ClosingProgramLeavesTheBatchPending) {
    AddDocument(DocRows{});
    // The termination flag is set just before the batch and reset just after it, so the rest of
    // the test and the teardown run as normal.
    ui::Application::Terminate();
    sysTSO_ProcessTransactionBatch();
    ui::Application::ResetTerminated();
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
    EXPECT_EQ(Count("Status = '0'"), QStringLiteral("1"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM SysTamsoraLogs")), QStringLiteral("0"));
    EXPECT_TRUE(Log().contains(QStringLiteral("Transaction Batch left pending: the service is closing.")));
    EXPECT_FALSE(Log().contains(QStringLiteral("records processed.")));
    // No API object is created when the program is closing.
    EXPECT_FALSE(oTamsoraAPI);
}

// One document that cannot be built fails its whole batch: every trigger is marked "5" alike, the log names
// the document last before the failure and the failure every trigger, and the good ones, queued again by
// hand, go in the next batch while the bad one stays failed.
TEST_F(TriggerProcessing, OneBadDocumentFailsItsWholeBatchAndTheGoodOnesCanBeQueuedAgain) {
    for (const char* no : {"G1", "BAD", "G2"}) {
        DocRows d;
        d.docNo = QString::fromLatin1(no);
        if (d.docNo == QLatin1String("BAD")) {
            // A line whose item does not exist makes the payload build fail for the whole batch.
            d.lines = {tamsoratest::LineRow{.stockCode = "S-none", .hasItem = false}};
        }
        AddDocument(d);
    }
    sysTSO_ProcessTransactionBatch();
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
    // All three triggers, the good ones too, get the same message, an empty APIRequest and the
    // process date.
    EXPECT_EQ(Count("Status = '5' AND ReturnMsg = 'Unable to Create Tamsora Transaction Batch Payload!' "
                    "AND APIRequest = '' AND ProcessDate = '2024/06/03'"),
              QStringLiteral("3"));
    // The RecIDs are joined with ", " in RecID order, the form the failure line of the log must
    // show.
    const QString recIds = Scalar(QStringLiteral(
        "SELECT group_concat(RecID, ', ') FROM (SELECT RecID FROM SvrVIPTrig ORDER BY RecID)"));
    const QString log = Log();
    const qsizetype failed = log.indexOf(QStringLiteral("Transaction Batch failed: Unable to Create Tamsora "
                                                        "Transaction Batch Payload!; its triggers (RecID %1) "
                                                        "are marked \"5\"")
                                             .arg(recIds));
    ASSERT_GE(failed, 0) << log.toStdString();
    // The search goes back from the failure line to the last "Processing Document No: " before it,
    // and section keeps that single CRLF-ended line.
    const qsizetype named = log.lastIndexOf(QStringLiteral("Processing Document No: "), failed);
    ASSERT_GE(named, 0);
    EXPECT_EQ(log.mid(named).section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("Processing Document No: BAD"));

    // Only G1 and G2 are set back to '0'; BAD stays '5' and is not selected.
    Exec(QStringLiteral("UPDATE SvrVIPTrig SET Status = '0' WHERE Status = '5' AND DocNo IN ('G1', 'G2')"));
    sysTSO_ProcessTransactionBatch();
    const QStringList bodies = sandbox.RecordedBodies();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].count(QStringLiteral("\"transactionId\"")), 2);
    EXPECT_EQ(Column("Status", "G1"), QStringLiteral("9"));
    EXPECT_EQ(Column("Status", "G2"), QStringLiteral("9"));
    EXPECT_EQ(Column("Status", "BAD"), QStringLiteral("5"));
}

// A failed batch is not to be sent again: a close while its marking waits for another program's write
// lock lets the marking finish within the batch's grace, as an accepted batch's does.
TEST_F(TriggerProcessing, AFailedBatchsMarkingGetsTheCloseGrace) {
    DocRows d;
    // With lines[0] missing its item, the build fails and nothing is posted. The default document
    // is INV1, which the checks below read.
    d.lines[0].hasItem = false; // the build fails: nothing is posted
    AddDocument(d);
    // The hook lets the engine's lock wait consult CloseGrace::MayGoOn, so a wait during a close
    // is allowed to go on within the grace.
    db::SetLockWaitHook(&os::CloseGrace::MayGoOn);
    {
        // The IMMEDIATE lock blocks the program's writes until the helper thread commits after 1.5
        // s. The inner block destroys the lock, joining that thread, before the hook is cleared
        // and the rows are checked.
        vtatest::SqliteLock lock(env.StoreDb(), "IMMEDIATE");
        lock.ReleaseAfter(1500);
        ui::Application::Terminate();
        sysTSO_ProcessTransactionBatch();
        ui::Application::ResetTerminated();
    }
    // The hook is cleared so later tests wait for locks without it.
    db::SetLockWaitHook(nullptr);
    EXPECT_EQ(Column("Status", "INV1"), QStringLiteral("5")) << Log().toStdString();
    EXPECT_EQ(Column("ReturnMsg", "INV1"),
              QStringLiteral("Unable to Create Tamsora Transaction Batch Payload!"));
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
}

// A NUL in the platform's answer and in the document number (which the upload log row keeps) reaches
// the marking whole: the batch is marked once, with no error box, and never posted again.
TEST_F(TriggerProcessing, NulInAnswerAndDocumentNumberIsMarkedOnce) {
    struct Case {
        int status;
        const char* docNo; // '~' stands for a NUL
        const char* marked;
        const char* logRows;
    };
    // Each case gives an answer status, a document number, the expected status mark and the
    // expected SysTamsoraLogs row count. The table is not cleared between cases, so the count goes
    // from 0 after the 201 case to 1 after the 400 case.
    const Case cases[] = {{201, "A~1", "9", "0"}, {400, "B~1", "5", "1"}};
    QString body = QStringLiteral("{\"ok\":true}?tail");
    // "{\"ok\":true}" is eleven characters, at indices 0 to 10, so index 11, the '?', becomes NUL:
    // the body is the JSON, a NUL, then "tail".
    body[11] = QChar(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const QString tilde = QString::fromLatin1(c.docNo);
        const QString docNo = QString(tilde).replace(QLatin1Char('~'), QChar(0));
        DocRows d;
        d.docNo = tilde;
        AddDocument(d);
        // The document is added with '~' and then rewritten in all three tables, so the NUL
        // reaches the program only through the database.
        for (const char* table : {"DOCHeader", "DOCDetails", "SvrVIPTrig"}) {
            Exec(QStringLiteral("UPDATE %1 SET DocNo = replace(DocNo, '~', char(0))")
                     .arg(QString::fromLatin1(table)));
        }
        // For "A~1" the key is the SQL expression 'A'||char(0)||'1', since a literal NUL cannot be
        // written inside the quoted text.
        const QString key = QLatin1Char('\'') +
                            QString(tilde).replace(QLatin1Char('~'), QStringLiteral("'||char(0)||'")) +
                            QLatin1Char('\'');
        const auto column = [&](const char* name) {
            return Scalar(QStringLiteral("SELECT [%1] FROM SvrVIPTrig WHERE DocNo = %2")
                              .arg(QString::fromLatin1(name), key));
        };
        sandbox.SetAnswer(c.status, body);
        const qsizetype posted = sandbox.RecordedBodies().size();

        sysTSO_ProcessTransactionBatch();
        EXPECT_EQ(column("Status"), QString::fromLatin1(c.marked));
        EXPECT_EQ(sandbox.RecordedBodies().size(), posted + 1);
        if (c.status == 201) {
            // The stored response equals the full body, the part after the NUL included.
            EXPECT_EQ(column("APIResponse"), body);
        } else {
            const QString error = QStringLiteral("Request failed: 400 ") + body;
            EXPECT_EQ(column("ReturnMsg"),
                      QStringLiteral("[st_TamsoraUpdates] Failed To Send Transaction Batch! Reason: ") +
                          error);
            EXPECT_EQ(Scalar(QStringLiteral("SELECT APIErrorMsg FROM SysTamsoraLogs")), error);
            EXPECT_EQ(Scalar(QStringLiteral("SELECT DocNo FROM SysTamsoraLogs")), docNo);
        }
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM SysTamsoraLogs")),
                  QString::fromLatin1(c.logRows));
        EXPECT_EQ(responder.Count(QStringLiteral("MessageDlg")), 0);

        // A second run posts nothing new, so the triggers were marked once and are not picked up
        // again.
        sysTSO_ProcessTransactionBatch();
        EXPECT_EQ(sandbox.RecordedBodies().size(), posted + 1);
    }
}

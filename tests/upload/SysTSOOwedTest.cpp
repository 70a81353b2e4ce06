#include "upload/SysTSOOwed.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysJournal.h"
#include "platform/rtl/Debug.h"
#include "tests/support/Sandbox.h"
#include "tests/support/TestSupport.h"
#include "tests/upload/SysTamsoraFixture.h"
#include "upload/SysTSOControl.h"
#include "upload/SysTSOMarking.h"

#include <QDir>
#include <QRegularExpression>

namespace {
using tamsoratest::DocRows;

class OwedMarking : public tamsoratest::TamsoraStore {
protected:
    void SetUp() override {
        TamsoraStore::SetUp();
        sandbox.Start();
        for (const auto& [code, no, value] :
             {std::tuple{"SYS", 211, sandbox.BaseURL()}, std::tuple{"SYS", 212, QStringLiteral("svc")},
              std::tuple{"SYS", 214, QStringLiteral("POS")}, std::tuple{"CO", 76, QStringLiteral("CASH")}}) {
            auto p = std::make_unique<TParameter>();
            p->ParamCode = QString::fromLatin1(code);
            p->ParamNo = no;
            p->ParamValue = value;
            gParameters->push_back(std::move(p));
        }
        sysTSO_CO = QStringLiteral("01");
        sysTSO_Branch = QStringLiteral("B1");
        rtl::SetDebugSink([this](const QString& line) { debug.append(line); });
    }
    void TearDown() override {
        rtl::SetDebugSink({});
        TamsoraStore::TearDown();
    }
    QStringList OwedFiles() const {
        return QDir(env.Folder() + QStringLiteral("Session")).entryList({QStringLiteral("owed-marking-*")});
    }
    QString Column(const QString& column, const QString& docNo) const {
        return Scalar(QStringLiteral("SELECT [%1] FROM SvrVIPTrig WHERE DocNo = %2")
                          .arg(column, rtl::QuotedStr(docNo)));
    }
    void FailMarkings(bool fail) {
        Exec(fail ? QStringLiteral("CREATE TRIGGER NoMarking BEFORE UPDATE ON SvrVIPTrig BEGIN SELECT "
                                   "RAISE(ABORT, 'disk full'); END")
                  : QStringLiteral("DROP TRIGGER NoMarking"));
    }
    QString Log() const { return vtatest::ReadText(env.Folder() + QStringLiteral("LOGS/vtaTSOSvr.log")); }
    // The marking owed to the store's trigger 1 (INV1), as a batch accepted on 3 June at 08:15:30 leaves it;
    // kept, with the store where store says it lay.
    TOwedMarking KeepOwed(const QString& request = QStringLiteral("{}"),
                          const TOwedStore& store = TOwedStore{
                              QStringLiteral("01"), QStringLiteral("B1"), {}, {}, {}}) {
        TOwedMarking owed;
        owed.Store = store;
        owed.Triggers = {TBatchTrigger{1, QStringLiteral("INV1"), QStringLiteral("POSCSH"),
                                       QStringLiteral("01"), QStringLiteral("B1")}};
        owed.Values = TMarkingValues{QStringLiteral("9"), QStringLiteral("Successfully Processed!"), request,
                                     QStringLiteral("ok"), QStringLiteral("PC1")};
        owed.Date = QStringLiteral("2024/06/03");
        owed.Time = QStringLiteral("08:15:30");
        owed.AnsweredAt = QStringLiteral("2024-06-03T08:15:30");
        QString error;
        EXPECT_TRUE(sysTSO_KeepOwedMarking(owed, error)) << error.toStdString();
        return owed;
    }

    vtatest::ManualClock clock{QDateTime(QDate(2024, 6, 3), QTime(8, 15, 30))};
    vtatest::SandboxProcess sandbox;
    QStringList debug;
};
} // namespace

// Measured before: every pass posted the accepted batch again while its marking could not be written.
TEST_F(OwedMarking, AnAcceptedBatchWhoseMarkingFailsIsMarkedAtALaterVisitAndNeverSentAgain) {
    DocRows first;
    first.docNo = QStringLiteral("INV1");
    AddDocument(first);
    DocRows second;
    second.docNo = QStringLiteral("INV2");
    AddDocument(second);
    FailMarkings(true);

    sysTSO_ProcessTransactionBatch();
    ASSERT_EQ(sandbox.RecordedBodies().size(), 1);
    EXPECT_EQ(Column("Status", "INV1"), QStringLiteral("0"));
    EXPECT_EQ(OwedFiles().size(), 1) << "the accepted batch's marking is kept";

    // While the store cannot be written, nothing more is sent to it.
    clock.Advance(60000);
    sysTSO_ProcessTransactionBatch();
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1);
    EXPECT_EQ(OwedFiles().size(), 1);
    EXPECT_TRUE(
        Log().contains(QStringLiteral("Owed marking of an accepted Transaction Batch not written: ")));

    FailMarkings(false);
    clock.Advance(60000);
    sysTSO_ProcessTransactionBatch();
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1) << "the batch was sent once";
    EXPECT_TRUE(OwedFiles().isEmpty());
    for (const char* doc : {"INV1", "INV2"}) {
        SCOPED_TRACE(doc);
        EXPECT_EQ(Column("Status", doc), QStringLiteral("9"));
        EXPECT_EQ(Column("ReturnMsg", doc), QStringLiteral("Successfully Processed!"));
        // The date and time of the answer, not of the visit that wrote them.
        EXPECT_EQ(Column("ProcessDate", doc), QStringLiteral("2024/06/03"));
        EXPECT_EQ(Column("ProcessTime", doc), QStringLiteral("08:15:30"));
        EXPECT_EQ(Column("ProcessUser", doc), QStringLiteral("TRSVR"));
        EXPECT_EQ(Column("ProcessMacID", doc), gPCName);
        EXPECT_EQ(Column("APIRequest", doc), sandbox.RecordedBodies()[0]);
        EXPECT_FALSE(Column("APIResponse", doc).isEmpty());
    }
    EXPECT_TRUE(Log().contains(QStringLiteral("Owed marking written: the Transaction Batch accepted at ")));
}

TEST_F(OwedMarking, AnOrdinaryBatchLeavesNoFileAndTheOwedStatementsAreTheMarkingsOwn) {
    AddDocument(DocRows{});
    sysTSO_ProcessTransactionBatch();
    EXPECT_EQ(Column("Status", "INV1"), QStringLiteral("9"));
    EXPECT_TRUE(OwedFiles().isEmpty());
    // The statements as the SQL buffer holds them.
    sfg_ClearSQL();
    sysTSO_AddMarkingStatements(
        QStringLiteral("9"), QStringLiteral("it's done"), QStringLiteral("{}"), QStringLiteral("ok"),
        QStringLiteral("PC1"), {4, 7}, [] {
            return std::pair{QStringLiteral("2024/06/03"), QStringLiteral("08:15:30")};
        });
    EXPECT_EQ(
        gSQL->Text(),
        QStringLiteral("UPDATE SvrVIPTrig SET [Status] = '9',[ReturnMsg] = 'it''s done',[ProcessDate] = "
                       "'2024/06/03',[ProcessTime] = '08:15:30',[ProcessUser] = 'TRSVR',[APIRequest] = "
                       "'{}',[APIResponse] = 'ok',[ProcessMacID] = 'PC1' WHERE [RecID] = 4 ;\r\nUPDATE "
                       "SvrVIPTrig SET [Status] = '9',[ReturnMsg] = 'it''s done',[ProcessDate] = "
                       "'2024/06/03',[ProcessTime] = '08:15:30',[ProcessUser] = 'TRSVR',[APIRequest] = "
                       "'{}',[APIResponse] = 'ok',[ProcessMacID] = 'PC1' WHERE [RecID] = 7 ;"));
}

TEST_F(OwedMarking, OneOfAStoreNoLongerListedStaysAndTheStartUpSaysSo) {
    TOwedMarking owed;
    owed.Store = TOwedStore{QStringLiteral("01"), QStringLiteral("B9"), QString(), QStringLiteral("sql9"),
                            QStringLiteral("Gone")};
    owed.Triggers = {TBatchTrigger{11, QStringLiteral("INV11"), QStringLiteral("POSCSH"),
                                   QStringLiteral("01"), QStringLiteral("B9")},
                     TBatchTrigger{12, QStringLiteral("INV12"), QStringLiteral("POSCSH"),
                                   QStringLiteral("01"), QStringLiteral("B9")}};
    owed.Values.Status = QStringLiteral("9");
    owed.AnsweredAt = QStringLiteral("2024-06-03T08:15:30");
    QString error;
    ASSERT_TRUE(sysTSO_KeepOwedMarking(owed, error)) << error.toStdString();

    // Its store is listed, however its host and database are spelt now, and in another letter case.
    sysTSO_ReportStrayOwedMarkings({TOwedStore{QStringLiteral("01"), QStringLiteral("b9 "), QString(),
                                               QStringLiteral("sql9.example.lan"), QStringLiteral("Moved")}});
    EXPECT_TRUE(debug.isEmpty()) << "its store is listed";
    sysTSO_ReportStrayOwedMarkings({});
    ASSERT_EQ(debug.size(), 1);
    EXPECT_TRUE(debug[0].startsWith(QStringLiteral(
        "FAILURE: An owed marking waits for a store that is no longer in the store list: company \"01\", "
        "branch "
        "\"B9\", \"\", host \"sql9\", database \"Gone\", its triggers (RecID 11, 12) accepted at "
        "2024-06-03T08:15:30; it stays in ")))
        << debug[0].toStdString();
    EXPECT_EQ(OwedFiles().size(), 1);
}

namespace {
QByteArray Bytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A visit of the fixture's store, with the journal's line written at its end.
QStringList Visit(QStringList& debug) {
    debug.clear();
    sj_BeginVisit(TJournalStore{1, 1, QStringLiteral("01"), QStringLiteral("B1"), QStringLiteral("Store"),
                                gDBHost, gDBDBase});
    sysTSO_ProcessTransactionBatch();
    sj_EndVisit();
    return debug.filter(QRegularExpression(QStringLiteral("^FAILURE: ")));
}
} // namespace

// Measured before: a store restored from a backup whose tills then took the same RecIDs had its new
// triggers marked "9" by the old batch's marking, and they were never sent.
TEST_F(OwedMarking, AMarkingOwedToRowsThatAreNoLongerItsTriggersMarksOnlyItsOwnAndIsSetAside) {
    for (const char* doc : {"INV1", "INV2", "INV3"}) {
        DocRows d;
        d.docNo = QString::fromLatin1(doc);
        AddDocument(d);
    }
    FailMarkings(true);
    sysTSO_ProcessTransactionBatch();
    ASSERT_EQ(sandbox.RecordedBodies().size(), 1);
    ASSERT_EQ(OwedFiles().size(), 1);
    FailMarkings(false);

    // The store is put back as it was before: RecID 1 is still INV1, RecID 2 now holds another document,
    // RecID 3 is gone.
    Exec(QStringLiteral(
        "UPDATE SvrVIPTrig SET DocNo = 'NEW2' WHERE RecID = 2; DELETE FROM SvrVIPTrig WHERE "
        "RecID = 3; UPDATE DOCHeader SET DocNo = 'NEW2' WHERE DocNo = 'INV2'; UPDATE DOCDetails "
        "SET DocNo = 'NEW2' WHERE DocNo = 'INV2'"));
    clock.Advance(60000);
    const QStringList failures = Visit(debug);
    EXPECT_EQ(Column("Status", "INV1"), QStringLiteral("9"));
    EXPECT_EQ(Column("APIRequest", "INV1"), sandbox.RecordedBodies()[0]);
    // The new document was never sent by that batch: it goes in one of its own, and is marked by it.
    ASSERT_EQ(sandbox.RecordedBodies().size(), 2);
    EXPECT_TRUE(sandbox.RecordedBodies()[1].contains(QStringLiteral("NEW2")));
    EXPECT_FALSE(sandbox.RecordedBodies()[1].contains(QStringLiteral("INV1")));
    EXPECT_EQ(Column("Status", "NEW2"), QStringLiteral("9"));
    EXPECT_EQ(Column("APIRequest", "NEW2"), sandbox.RecordedBodies()[1]);

    EXPECT_TRUE(OwedFiles().isEmpty());
    const QStringList aside =
        QDir(sysTSO_SetAsideFolder()).entryList({QStringLiteral("owed-marking-*.json")});
    ASSERT_EQ(aside.size(), 1);
    ASSERT_EQ(failures.size(), 1) << debug.join(u'\n').toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral(
        ": Owed marking set aside: the Transaction Batch accepted at 2024-06-03T08:15:30 had its triggers "
        "(RecID 1 (INV1)) marked \"9\"; its triggers (RecID 2 (INV2: now NEW2), 3 (INV3: gone)) are no "
        "longer "
        "those it sent and are left as they are; its file is set aside in ")))
        << failures[0].toStdString();
    EXPECT_TRUE(failures[0].endsWith(aside[0])) << failures[0].toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Owed marking set aside: ")));
    EXPECT_FALSE(Log().contains(QStringLiteral("Owed marking written: ")));
}

// A store's marking follows it wherever its row says it lies now, and a file of the earlier form, which
// names its triggers by RecID alone, is still written.
TEST_F(OwedMarking, AMarkingBelongsToItsStoreNotToItsPlace) {
    AddDocument(DocRows{});
    const QString request = QStringLiteral("{\"transactions\":[]}");
    KeepOwed(request, TOwedStore{QStringLiteral("01"), QStringLiteral("B1"), QStringLiteral("Store"),
                                 QStringLiteral("/old/disk"), QStringLiteral("before")});

    EXPECT_TRUE(Visit(debug).isEmpty()) << debug.join(u'\n').toStdString();
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty()) << "its batch was accepted: it is not sent again";
    EXPECT_EQ(Column("Status", "INV1"), QStringLiteral("9"));
    EXPECT_EQ(Column("APIRequest", "INV1"), request);
    EXPECT_EQ(Column("ProcessMacID", "INV1"), QStringLiteral("PC1"));
    EXPECT_TRUE(OwedFiles().isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "Owed marking written: the Transaction Batch accepted at 2024-06-03T08:15:30 has its triggers (RecID "
        "1) marked \"9\"")));

    // The earlier form: the RecIDs alone, and the store's key as its database was named then.
    DocRows second;
    second.docNo = QStringLiteral("INV2");
    AddDocument(second);
    const QByteArray head = R"({"answered":"2024-06-03T09:00:00","date":"2024/06/03","machine":"PC1",)"
                            R"("message":"Successfully Processed!","requestBytes":2,"responseBytes":2,)"
                            R"("status":"9","store":{"branch":"B1","company":"01","database":"x","host":"y",)"
                            R"("key":"/y/x.db","name":""},"time":"09:00:00","triggers":[2],"user":"TRSVR"})";
    QDir().mkpath(env.Folder() + QStringLiteral("Session"));
    vtatest::WriteBytes(env.Folder() +
                            QStringLiteral("Session/owed-marking-0123456789abcdef-20240603-090000000-2.json"),
                        head + "\n{}\nok\n");
    EXPECT_TRUE(Visit(debug).isEmpty()) << debug.join(u'\n').toStdString();
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
    EXPECT_EQ(Column("Status", "INV2"), QStringLiteral("9"));
    EXPECT_EQ(Column("ProcessTime", "INV2"), QStringLiteral("09:00:00"));
    EXPECT_TRUE(OwedFiles().isEmpty());
}

// A kill between the kept file's sync and its rename leaves it whole under its temporary name: it is taken
// for what it is. One cut short was never kept, and goes.
TEST_F(OwedMarking, AKeptFileLeftUnderItsTemporaryNameIsTakenWhenWhole) {
    AddDocument(DocRows{});
    const TOwedMarking owed = KeepOwed();
    const QString whole = owed.FileName + QStringLiteral(".tmp");
    ASSERT_TRUE(QFile::rename(owed.FileName, whole));
    const QByteArray bytes = Bytes(whole);
    const QString cut = owed.FileName.chopped(5) + QStringLiteral("x.json.tmp");
    vtatest::WriteBytes(cut, bytes.left(bytes.size() - 4));

    EXPECT_TRUE(Visit(debug).isEmpty()) << debug.join(u'\n').toStdString();
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
    EXPECT_EQ(Column("Status", "INV1"), QStringLiteral("9"));
    EXPECT_TRUE(QDir(env.Folder() + QStringLiteral("Session")).entryList(QDir::Files).isEmpty());
}

// A damaged file names itself and what it can read, and keeps its store waiting: which triggers were
// accepted is not known for sure.
TEST_F(OwedMarking, ADamagedFileNamesWhatItCanReadAndTheStoreWaits) {
    AddDocument(DocRows{});
    const TOwedMarking owed = KeepOwed();
    const QByteArray bytes = Bytes(owed.FileName);

    const struct {
        const char* name;
        QByteArray content;
        const char* says;
    } cases[] = {
        {"its end cut off", bytes.left(bytes.size() - 3), "it names its triggers (RecID 1)"},
        {"its head damaged", "{\"store\":" + bytes.mid(40), "no trigger can be read from it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vtatest::WriteBytes(owed.FileName, c.content);
        const QStringList failures = Visit(debug);
        ASSERT_EQ(failures.size(), 1) << debug.join(u'\n').toStdString();
        EXPECT_TRUE(failures[0].contains(
            QStringLiteral(": Owed marking of an accepted Transaction Batch cannot be read: ") +
            owed.FileName + QStringLiteral(" is damaged, and ") + QString::fromLatin1(c.says) +
            QStringLiteral("; nothing is sent to this store until it is put right")))
            << failures[0].toStdString();
        EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
        EXPECT_EQ(Column("Status", "INV1"), QStringLiteral("0"));
    }
}

// Whatever fails after the platform's answer is told as a batch accepted and a marking kept, and the
// visits after it name the marking that keeps the store waiting.
TEST_F(OwedMarking, AFailureAfterTheAnswerSaysTheBatchWasAcceptedAndItsMarkingKept) {
    AddDocument(DocRows{});
    FailMarkings(true);
    // The marking's error file cannot be written: the failed marking raises.
    QDir(env.Folder() + QStringLiteral("SQL")).removeRecursively();
    vtatest::WriteBytes(env.Folder() + QStringLiteral("SQL"), "not a folder");
    QStringList failures = Visit(debug);
    ASSERT_EQ(sandbox.RecordedBodies().size(), 1);
    ASSERT_EQ(OwedFiles().size(), 1);
    const QString file = env.Folder() + QStringLiteral("Session/") + OwedFiles()[0];
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QStringLiteral(
        ": Transaction Batch not processed: SQL Error reading Server Triggers on []  Cannot create ")))
        << failures[0].toStdString();
    EXPECT_TRUE(
        failures[0].endsWith(QStringLiteral("; the rewards platform accepted the batch and its marking "
                                            "is kept in ") +
                             file +
                             QStringLiteral(": its triggers (RecID 1) stay pending until the store's next "
                                            "visit writes it, and are not sent again")))
        << failures[0].toStdString();
    EXPECT_FALSE(failures[0].contains(QStringLiteral("will be sent again")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Transaction Batch not processed: ")));

    clock.Advance(60000);
    failures = Visit(debug);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(
        failures[0].contains(QStringLiteral(": Owed marking of an accepted Transaction Batch not written: "
                                            "Cannot create ")))
        << failures[0].toStdString();
    EXPECT_TRUE(
        failures[0].contains(QStringLiteral("; it is kept in ") + file +
                             QStringLiteral(": its triggers (RecID 1) stay pending, and nothing is sent to "
                                            "this store until it is written")))
        << failures[0].toStdString();
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1);
}

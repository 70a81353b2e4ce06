#include "upload/SysTSOOwed.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/Debug.h"
#include "tests/support/Sandbox.h"
#include "tests/support/TestSupport.h"
#include "tests/upload/SysTamsoraFixture.h"
#include "upload/SysTSOControl.h"

#include <QDir>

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
    EXPECT_EQ(
        sysTSO_MarkingStatements(
            QStringLiteral("9"), QStringLiteral("it's done"), QStringLiteral("{}"), QStringLiteral("ok"),
            QStringLiteral("PC1"), {4, 7},
            [] {
                return std::pair{QStringLiteral("2024/06/03"), QStringLiteral("08:15:30")};
            }),
        QStringLiteral("UPDATE SvrVIPTrig SET [Status] = '9',[ReturnMsg] = 'it''s done',[ProcessDate] = "
                       "'2024/06/03',[ProcessTime] = '08:15:30',[ProcessUser] = 'TRSVR',[APIRequest] = "
                       "'{}',[APIResponse] = 'ok',[ProcessMacID] = 'PC1' WHERE [RecID] = 4 ;\r\nUPDATE "
                       "SvrVIPTrig SET [Status] = '9',[ReturnMsg] = 'it''s done',[ProcessDate] = "
                       "'2024/06/03',[ProcessTime] = '08:15:30',[ProcessUser] = 'TRSVR',[APIRequest] = "
                       "'{}',[APIResponse] = 'ok',[ProcessMacID] = 'PC1' WHERE [RecID] = 7"));
}

TEST_F(OwedMarking, OneOfAStoreNoLongerListedStaysAndTheStartUpSaysSo) {
    TOwedMarking owed;
    owed.StoreKey = sysTSO_StoreKey(QStringLiteral("sql9"), QStringLiteral("Gone"));
    owed.CO = QStringLiteral("01");
    owed.Branch = QStringLiteral("B9");
    owed.Host = QStringLiteral("sql9");
    owed.Database = QStringLiteral("Gone");
    owed.RecIDs = {11, 12};
    owed.Status = QStringLiteral("9");
    owed.AnsweredAt = QStringLiteral("2024-06-03T08:15:30");
    QString error;
    ASSERT_TRUE(sysTSO_KeepOwedMarking(owed, error)) << error.toStdString();

    sysTSO_ReportStrayOwedMarkings({sysTSO_StoreKey(QStringLiteral("sql9"), QStringLiteral("Gone"))});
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

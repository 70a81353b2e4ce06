/*
 * Tests what a connection with LocalFailover does when the database file under it is replaced or
 * removed. Each test opens the store, swaps the file with ReplaceFile or deletes it, runs a
 * statement, then checks three things: the causes the OnConnectionLost handler received, whether
 * the connection is still connected, and what rows the file now holds, read with plain sqlite3.
 * CommonRule turns clExecute into rmReconnectExecute and clOpen into rmReconnect, and leaves any
 * other cause at the proposed rmRaise.
 */
#include <gtest/gtest.h>
#include <vector>

#include "tests/platform/db/DbTest.h"

namespace {

// The common connection's rule: re-run a lost execute, reconnect on a lost open, else as proposed.
struct CommonRule {
    // Every cause the handler was called with, in call order, so a second call shows up as an
    // extra element in the compared vector.
    std::vector<db::TConnLostCause> causes;
    void Attach(db::Connection& c) {
        // The lambda captures this, so the rule has to stay alive as long as the connection can
        // fire the handler.
        c.OnConnectionLost = [this](db::Connection&, db::TConnLostCause cause, db::TRetryMode& mode) {
            causes.push_back(cause);
            // Each loss is expected to be proposed as rmRaise; any other proposal fails the test
            // from inside the callback.
            EXPECT_EQ(mode, db::rmRaise);
            if (cause == db::clExecute) {
                mode = db::rmReconnectExecute;
            } else if (cause == db::clOpen) {
                mode = db::rmReconnect;
            }
        };
    }
};

class Failover : public dbtest::SqliteFixture {
protected:
    QString Count() { return dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")); }
};

TEST_F(Failover, LostExecuteReconnectsAndRunsAgain) {
    db::Connection c;
    c.LocalFailover = true;
    CommonRule rule;
    rule.Attach(c);
    OpenStore(c);
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('old')"));
    ReplaceFile();
    // This insert meets the replaced file. The handler asks to reconnect and execute again, and
    // the row 'old' belonged to the old file, so group_concat giving just "A" shows one run
    // against the new file.
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')"));
    EXPECT_EQ(rule.causes, std::vector<db::TConnLostCause>{db::clExecute});
    EXPECT_TRUE(c.Connected());
    // The statement ran once, in the file now at the path.
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT group_concat(Code) FROM Item")),
              QStringLiteral("A"));
}

TEST_F(Failover, LostOpenReconnectsButTheOpenFails) {
    db::Connection c;
    c.LocalFailover = true;
    CommonRule rule;
    rule.Attach(c);
    OpenStore(c);
    ReplaceFile();
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT count(*) AS N FROM Item");
    try {
        // The reconnect succeeds but this open still raises EConnectionLost. The connection stays
        // up, so the second Open below runs and counts 0 rows in the fresh file.
        q.Open();
        FAIL() << "a lost open succeeded";
    } catch (const db::EConnectionLost& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("replaced or removed")));
    }
    EXPECT_EQ(rule.causes, std::vector<db::TConnLostCause>{db::clOpen});
    EXPECT_TRUE(c.Connected());
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsInteger(), 0);
}

TEST_F(Failover, WithoutFailoverTheLossIsAnOrdinaryError) {
    db::Connection c;
    CommonRule rule;
    rule.Attach(c); // attached, but failover is off: never called
    OpenStore(c);
    ReplaceFile();
    // With failover off the handler is never called. The loss is a plain EDatabaseError, the
    // connection drops, and Count 0 shows nothing reached the fresh file.
    EXPECT_THROW(Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')")), rtl::EDatabaseError);
    EXPECT_TRUE(rule.causes.empty());
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(Count(), QStringLiteral("0"));
    c.Rollback(); // the executor's rollback after the error does not raise again
    c.Open();
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')"));
    EXPECT_EQ(Count(), QStringLiteral("1"));
}

TEST_F(Failover, RemovedFileCountsAsLostAndRaiseModeRaises) {
    db::Connection c;
    c.LocalFailover = true;
    int calls = 0;
    c.OnConnectionLost = [&](db::Connection&, db::TConnLostCause, db::TRetryMode&) { ++calls; };
    OpenStore(c);
    ASSERT_TRUE(QFile::remove(File()));
    // The handler leaves the mode at rmRaise, so one call is followed by EConnectionLost and a
    // disconnected connection.
    EXPECT_THROW(Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')")), db::EConnectionLost);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(c.Connected());
}

TEST_F(Failover, NoRunAgainInsideATransaction) {
    db::Connection c;
    c.LocalFailover = true;
    c.AutoCommit = false;
    CommonRule rule;
    rule.Attach(c);
    OpenStore(c);
    c.StartTransaction();
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')"));
    ReplaceFile();
    // Inside a transaction the statement is not run again even though rmReconnectExecute is
    // chosen. The connection reconnects with no transaction, and Count 0 shows neither 'A' nor 'B'
    // is in the file.
    EXPECT_THROW(Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('B')")), db::EConnectionLost);
    EXPECT_EQ(rule.causes, std::vector<db::TConnLostCause>{db::clExecute});
    EXPECT_TRUE(c.Connected());
    EXPECT_FALSE(c.InTransaction());
    c.Rollback();
    EXPECT_EQ(Count(), QStringLiteral("0"));
}

} // namespace

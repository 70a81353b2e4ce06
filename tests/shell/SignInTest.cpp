/*
 * Drives sli_ServerLogIn, the service user's sign-in to a store, through success, each rejection
 * and each unreadable table, with boxes captured by a TestResponder. SignInWorld builds a store
 * with one service user, company, branch, two accounting periods and a tax row, connects both
 * databases and sets the globals the sign-in starts from. Table-driven tests build one world per
 * row, so every row starts fresh. The checks cover the globals the sign-in fills, gErrorMsg and
 * gErrorCode, the recorded boxes, and that the data module's queries are closed afterwards.
 */
#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "foundation/ServiceSettings.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "platform/ui/Dialogs.h"
#include "shell/SysLoadData.h"
#include "shell/SysServiceLogIn.h"
#include "tests/support/SystemFixture.h"

#include <gtest/gtest.h>

namespace {
// A store whose service user signs in; each test or table row starts from a fresh one.
class SignInWorld {
public:
    SignInWorld() {
        // The user code is stored in lower case while gUserCode is upper case, and the stored
        // password is padded with spaces; the successful sign-in shows that both still match. The
        // 'Service-Secret' row below shows the password comparison is case-sensitive.
        Store("INSERT INTO SysUser (UserCode, UserName, UserPswd, UserGroup, Status, DefCO, DefBranch, "
              "DefAccount, "
              "LimitCash) VALUES ('trsvr', 'Service', ' service-secret ', 'ADMIN', 'A', 'CO1', 'BR1', "
              "'CASH', 250.5)");
        Store("INSERT INTO SysUserGroup (CO, UserGroup) VALUES ('CO1', 'ADMIN')");
        Store("INSERT INTO SysUserComp (UserCode, CO, Branch) VALUES ('TRSVR', 'co1', 'BR1')");
        // The company row uses 'co1' while other tables use 'CO1'; after sign-in, gCO carries the
        // company's own spelling.
        Store("INSERT INTO SysCompany (CO, COName, COPhone) VALUES ('co1', 'Demo Company', '011')");
        Store(
            "INSERT INTO SysBranch (CO, Branch, BRName, BRTel) VALUES ('CO1', 'BR1', 'Main Street', '012')");
        // Period 7 covers the clock's date, and period 6 is the one before it, which the period
        // tests use as the earlier period.
        Store("INSERT INTO SYSAP (CO, AP, FromDate, ToDate, APOpen, APActive) VALUES "
              "('CO1', 7, '2024/05/01', '2024/05/31', 'Y', 'Y'), ('CO1', 6, '2024/04/01', '2024/04/30', 'Y', "
              "'Y')");
        Store("INSERT INTO SysTax (SeqNo, TaxCode, TaxRate) VALUES (1, 'S', 15)");
        // Connects only after seeding, so both connections see the rows above.
        env.ConnectCommon();
        env.ConnectStore();
        gUserCode = QStringLiteral("TRSVR");
        gSvcPassword = QStringLiteral("service-secret");
        // The company and branch whose access, company and branch rows the sign-in checks.
        sli_DBDefCO = QStringLiteral("CO1");
        sli_DBDefBranch = QStringLiteral("BR1");
    }
    // Clears the password global so it does not outlive this world.
    ~SignInWorld() { gSvcPassword.clear(); }
    void Store(const char* sql) { vtatest::SystemEnvironment::Exec(env.StoreDb(), QString::fromLatin1(sql)); }
    void Common(const char* sql) {
        vtatest::SystemEnvironment::Exec(env.CommonDb(), QString::fromLatin1(sql));
    }
    QString StoreValue(const char* sql) {
        return vtatest::SystemEnvironment::Scalar(env.StoreDb(), QString::fromLatin1(sql));
    }

    // A fixed clock, so "today" falls inside period 7 and the dates quoted in the period messages
    // stay the same.
    vtatest::ManualClock clock{QDateTime(QDate(2024, 5, 31), QTime(10, 0))};
    vtatest::SystemEnvironment env;
    ui::TestResponder responder;
};

// Combines the fixture with the world, so TEST_F bodies reach Store, Common and responder
// directly.
class SignIn : public ::testing::Test, public SignInWorld {};
} // namespace

TEST_F(SignIn, LoadsTheWholeContext) {
    // Parameter 40 gives the cost decimals ("2" → gCostDecimal 2), and parameter 69 names the
    // default bank whose row fills gCOBankName and gCOAccNo.
    Common("INSERT INTO vcSysParmControl (Suite, ParmType, ModCode, ParmNo, DefaultValue) VALUES "
           "('VANTORA', 'C', '', 40, '2'), ('VANTORA', 'C', '', 69, 'BNK1')");
    Store("INSERT INTO GLGBankMaster (CO, BankCode, BankName, BranchCode, BankAccNo) VALUES "
          "('co1', 'BNK1', 'First Bank', '250655', '62001234')");
    // SHSTK 'HQ' becomes gStkBranch, and the empty SHDEB leaves gDebBranch empty.
    Store("INSERT INTO SysBRShare (CO, BRANCH, SHSTK, SHCRD, SHDEB, SHGLG, SHPUR, SHVIP) VALUES "
          "('co1', 'BR1', 'HQ', 'HQ', '', 'HQ', 'HQ', 'HQ')");
    ASSERT_TRUE(sli_ServerLogIn()) << gErrorMsg.toStdString();
    EXPECT_TRUE(responder.records.empty());
    EXPECT_EQ(gUserCode, QStringLiteral("trsvr")); // as the database holds it
    EXPECT_EQ(gUserGroup, QStringLiteral("ADMIN"));
    EXPECT_EQ(gDefaultPrinter, QStringLiteral("Generic / Text Only"));
    EXPECT_EQ(gLimitCash, 250.5);
    EXPECT_EQ(gCO, QStringLiteral("co1")); // the company as the database holds it
    EXPECT_EQ(gCOName, QStringLiteral("Demo Company"));
    EXPECT_EQ(gBranch, QStringLiteral("BR1"));
    EXPECT_EQ(gBRPhone, QStringLiteral("012"));
    EXPECT_EQ(gAP, 7);
    EXPECT_EQ(gAPFrom, QStringLiteral("2024/05/01"));
    EXPECT_EQ(gStkBranch, QStringLiteral("HQ"));
    EXPECT_TRUE(gDebBranch.isEmpty());
    EXPECT_EQ(gCostDecimal, 2);
    // With no GLG module parameters seeded, the sub-account settings take these defaults: N, 4 and
    // 0.
    EXPECT_EQ(gGLSubAcc, QStringLiteral("N"));
    EXPECT_EQ(gGLAccLen, 4);
    EXPECT_EQ(gGLSubAccLen, 0);
    EXPECT_EQ(gCOBankName, QStringLiteral("First Bank"));
    EXPECT_EQ(gCOAccNo, QStringLiteral("62001234"));
    // A successful sign-in leaves none of the data module's queries open.
    for (db::Query* q : {&gData->vQuery1, &gData->vQuery3, &gData->vQuery4, &gData->vLoadQuery1}) {
        EXPECT_FALSE(q->Active());
    }
    EXPECT_TRUE(cData->VantoraCommon.Connected());
    EXPECT_TRUE(gData->Vantora.Connected());
}

// Each row breaks one piece of the user's setup. A rejection reported through gErrorMsg shows no
// box; one shown in a box (box non-null) leaves gErrorMsg empty and uses the log-in caption.
TEST(SignInFailures, User) {
    struct Case {
        const char* setup;
        const char* message;
        const char* box;
    } cases[] = {
        {"DELETE FROM SysUser", "The User Code is INVALID. [TRSVR]", nullptr},
        {"UPDATE SysUserGroup SET CO = 'CO2'", "User Group : [CO1] ADMIN for User : TRSVR WAS NOT FOUND",
         nullptr},
        {"UPDATE SysUser SET UserPswd = 'Service-Secret'", "", "Password is INVALID"},
        {"UPDATE SysUser SET Status = 'a'", "", "The User as marked as INACTIVE"},
        {"UPDATE SysUser SET Status = 'A '", "", "The User as marked as INACTIVE"},
        {"DELETE FROM SysUserComp", "This User is NOT Allowed Access to :-\rCompany : CO1 - Branch : BR1",
         nullptr},
        {"DELETE FROM SysCompany", "Company Data NOT FOUND for Company: co1", nullptr},
        {"DELETE FROM SysBranch", "Branch Data NOT FOUND for Branch : [co1] - BR1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        // A fresh world per row, so one row's damage never reaches the next.
        SignInWorld w;
        w.Store(c.setup);
        EXPECT_FALSE(sli_ServerLogIn());
        EXPECT_EQ(gErrorMsg, QString::fromLatin1(c.message));
        if (c.box) {
            ASSERT_EQ(w.responder.records.size(), 1u);
            EXPECT_EQ(w.responder.records[0].text, QString::fromLatin1(c.box));
            EXPECT_EQ(w.responder.records[0].caption, QStringLiteral("Vantora Log-in Process"));
        } else {
            EXPECT_TRUE(w.responder.records.empty());
        }
        // The queries are closed on the failure paths too.
        EXPECT_FALSE(gData->vLoadQuery1.Active());
        EXPECT_FALSE(gData->vQuery1.Active());
    }
}

// An unreadable user table is reported through an error dialog with number 999999 from
// sli_VerifyUser, and the exception still propagates to the caller.
TEST_F(SignIn, UnreadableUserTableEndsTheSignIn) {
    Store("DROP TABLE SysUser");
    EXPECT_THROW(sli_ServerLogIn(), std::exception);
    ASSERT_EQ(responder.records.size(), 1u);
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("xErrorNo")), QStringLiteral("999999"));
    EXPECT_TRUE(responder.records[0]
                    .fields.value(QStringLiteral("xMessage"))
                    .startsWith(QStringLiteral("\rSQL Error reading Table: SysUser\r")));
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("xRoutine")),
              QStringLiteral("sli_VerifyUser"));
}

TEST_F(SignIn, ClosedPeriodIsOpenedWhenAnEarlierOneExists) {
    // APOpen 'y' in lower case counts as not open, so the sign-in takes the reopening path.
    // Because period 6 exists, it writes 'Y' back to both flags and succeeds.
    Store("UPDATE SYSAP SET APOpen = 'y', APActive = 'N' WHERE AP = 7");
    ASSERT_TRUE(sli_ServerLogIn()) << gErrorMsg.toStdString();
    EXPECT_EQ(gAP, 7);
    EXPECT_EQ(StoreValue("SELECT APOpen || APActive FROM SYSAP WHERE AP = 7"), QStringLiteral("YY"));
    EXPECT_EQ(gIParam1, 6); // the earlier period found on the way
    EXPECT_EQ(gSParam3, QStringLiteral("2024/04/01 - 2024/04/30"));
}

// Rows: with no earlier period, a period that isn't open shows one MessageDlg, stays 'N' and sets
// gErrorCode 1. An open but inactive period fails with code 1 and no box. No period for the date
// fails with code 0.
TEST(SignInFailures, Period) {
    struct Case {
        const char* setup;
        const char* message;
        int boxes;
        int errorCode;
    } cases[] = {
        {"DELETE FROM SYSAP WHERE AP = 6; UPDATE SYSAP SET APOpen = 'N'",
         "Accounting Period for : 2024/05/31 is NOT OPEN", 1, 1},
        {"UPDATE SYSAP SET APActive = 'N' WHERE AP = 7", "Accounting Period for : 2024/05/31 is NOT ACTIVE",
         0, 1},
        {"DELETE FROM SYSAP WHERE AP = 7", "Accounting Period NOT Defined for Date : 2024/05/31", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        SignInWorld w;
        w.Store(c.setup);
        // Reset before each row, so the last row's expected 0 cannot be a value left by the row
        // before.
        gErrorCode = 0;
        EXPECT_FALSE(sli_ServerLogIn());
        EXPECT_EQ(gErrorMsg, QString::fromLatin1(c.message));
        EXPECT_EQ(static_cast<int>(w.responder.records.size()), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(w.responder.records[0].kind, QStringLiteral("MessageDlg"));
            EXPECT_TRUE(w.responder.records[0].text.startsWith(
                QStringLiteral("Accounting Periods NOT Defined for : ")));
            EXPECT_EQ(w.StoreValue("SELECT APOpen FROM SYSAP WHERE AP = 7"), QStringLiteral("N"));
        }
        EXPECT_EQ(gErrorCode, c.errorCode);
    }
}

// The sign-in's reads share one snapshot of each database; every kind of box it shows lets go of them
// while it waits, so the store's own programs can write meanwhile.
TEST(SignInBoxes, BothDatabasesTakeChangesWhileABoxIsShown) {
    // Each row reaches a different kind of box; the answer callback runs while the box is up and
    // tries a write on each database.
    const struct Case {
        const char* setup;
        const char* kind;
    } cases[] = {
        {"UPDATE SysUser SET UserPswd = 'Service-Secret'", "MessageBox"},
        {"DELETE FROM SYSAP WHERE AP = 6; UPDATE SYSAP SET APOpen = 'N'", "MessageDlg"},
        {"DROP TABLE SysUser", "ErrorDlg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        SignInWorld w;
        w.Store(c.setup);
        std::vector<bool> saved;
        // Records one entry per database, in store-then-common order; true means the write went
        // through while the sign-in waited on the box.
        w.responder.answer = [&w, &saved](const ui::ResponderRecord&) {
            for (const QString& db : {w.env.StoreDb(), w.env.CommonDb()}) {
                try {
                    vtatest::SystemEnvironment::Exec(
                        db, QStringLiteral("CREATE TABLE IF NOT EXISTS Meanwhile (N INT);"
                                           "INSERT INTO Meanwhile VALUES (1)"));
                    saved.push_back(true);
                } catch (const std::exception&) {
                    saved.push_back(false);
                }
            }
            // Answers OK, so the sign-in goes on after the writes.
            return int(ui::mrOk);
        };
        // The dropped-table row throws out of the sign-in after its dialog, so the result is
        // checked only when the call returns.
        try {
            EXPECT_FALSE(sli_ServerLogIn());
        } catch (const std::exception&) {
            // an unreadable table ends the sign-in with its error
        }
        ASSERT_EQ(w.responder.records.size(), 1u);
        EXPECT_EQ(w.responder.records[0].kind, QString::fromLatin1(c.kind));
        EXPECT_EQ(saved, std::vector<bool>({true, true}));
    }
}

TEST_F(SignIn, UnreadablePeriodsAndSharedBranchesAreReported) {
    Store("DROP TABLE SysBRShare");
    // With the shared-branch table gone, the sign-in fails through error dialog 500007 from
    // SysLogIn rather than through gErrorMsg.
    EXPECT_FALSE(sli_ServerLogIn());
    EXPECT_TRUE(gErrorMsg.isEmpty()); // the dialog has shown it
    ASSERT_EQ(responder.records.size(), 1u);
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("xErrorNo")), QStringLiteral("500007"));
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("xPrgName")), QStringLiteral("SysLogIn"));

    // With both tables gone, the result is 500009, not 500007, so periods are read before shared
    // branches; gUserCode is restored because the first attempt may have changed it.
    Store("DROP TABLE SYSAP");
    responder.Clear();
    gUserCode = QStringLiteral("TRSVR");
    EXPECT_FALSE(sli_ServerLogIn());
    ASSERT_EQ(responder.records.size(), 1u);
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("xErrorNo")), QStringLiteral("500009"));
    EXPECT_EQ(gErrorCode, 1);
}

// A bank row that fails on a later column is reported, and the sign-in goes on without any of the bank.
TEST(SignInFailures, UnreadableDefaultBankLeavesItEmpty) {
    // Dropping either later column makes the bank read fail after the name. All three bank globals
    // stay empty, and the sign-in still succeeds with a single 999999 report from
    // sli_LoadDefaultBank.
    for (const char* column : {"BranchCode", "BankAccNo"}) {
        SCOPED_TRACE(column);
        SignInWorld w;
        w.Common("INSERT INTO vcSysParmControl (Suite, ParmType, ModCode, ParmNo, DefaultValue) VALUES "
                 "('VANTORA', 'C', '', 69, 'BNK1')");
        w.Store("INSERT INTO GLGBankMaster (CO, BankCode, BankName, BranchCode, BankAccNo) VALUES "
                "('co1', 'BNK1', 'First Bank', '250655', '62001234')");
        w.Store((std::string("ALTER TABLE GLGBankMaster DROP COLUMN ") + column).c_str());
        EXPECT_TRUE(sli_ServerLogIn()) << gErrorMsg.toStdString();
        ASSERT_EQ(w.responder.records.size(), 1u);
        const auto& fields = w.responder.records[0].fields;
        EXPECT_EQ(fields.value(QStringLiteral("xErrorNo")), QStringLiteral("999999"));
        EXPECT_TRUE(fields.value(QStringLiteral("xMessage"))
                        .startsWith(QStringLiteral("\rSQL Error on Table: GLGBankMaster :-\r")))
            << fields.value(QStringLiteral("xMessage")).toStdString();
        EXPECT_EQ(fields.value(QStringLiteral("xPrgName")), QStringLiteral("Uni"));
        EXPECT_EQ(fields.value(QStringLiteral("xRoutine")), QStringLiteral("sli_LoadDefaultBank"));
        EXPECT_TRUE(gCOBankName.isEmpty()) << gCOBankName.toStdString();
        EXPECT_TRUE(gCOBranchCode.isEmpty()) << gCOBranchCode.toStdString();
        EXPECT_TRUE(gCOAccNo.isEmpty()) << gCOAccNo.toStdString();
        EXPECT_FALSE(gData->vLoadQuery1.Active());
    }
}

TEST_F(SignIn, SettingsFromParameters) {
    // Parameter 40 must be one character, so "10" leaves gCostDecimal at 3. GLG 28 'Y' sets the
    // sub-account flag, 29 '6' sets the account length, and 30 ' ' gives a sub-account length of
    // 0. Bank code 'NONE' has no row and is skipped without a box.
    Common(
        "INSERT INTO vcSysParmControl (Suite, ParmType, ModCode, ParmNo, DefaultValue) VALUES "
        "('VANTORA', 'C', '', 40, '10'), ('VANTORA', 'M', 'GLG', 28, 'Y'), ('VANTORA', 'M', 'GLG', 29, '6'),"
        "('VANTORA', 'M', 'GLG', 30, ' '), ('VANTORA', 'C', '', 69, 'NONE')");
    gCostDecimal = 3;
    ASSERT_TRUE(sli_ServerLogIn());
    EXPECT_EQ(gCostDecimal, 3); // "10" is not one character
    EXPECT_EQ(gGLSubAcc, QStringLiteral("Y"));
    EXPECT_EQ(gGLAccLen, 6);
    EXPECT_EQ(gGLSubAccLen, 0);
    EXPECT_TRUE(gCOBankName.isEmpty()); // a bank code without a row
    EXPECT_TRUE(responder.records.empty());

    // A non-numeric account length is not caught: the conversion error propagates out of the
    // sign-in.
    Common("UPDATE vcSysParmControl SET DefaultValue = 'x' WHERE ParmNo = 29");
    gUserCode = QStringLiteral("TRSVR");
    EXPECT_THROW(sli_ServerLogIn(), rtl::EConvertError);
}

TEST_F(SignIn, EarlierPeriodLookUp) {
    // The look-up reads the periods of gCO.
    gCO = QStringLiteral("CO1");
    // The second argument counts periods back: 0 returns the period itself, 1 from 7 gives 6, and
    // any count that passes the first period (6 back 1, 7 back 5) gives 0.
    EXPECT_EQ(sld_GetPrevAP(7, 0), 7);
    EXPECT_EQ(sld_GetPrevAP(7, 1), 6);
    EXPECT_EQ(sld_GetPrevAP(6, 1), 0);
    EXPECT_EQ(sld_GetPrevAP(7, 5), 0);
}

// Only messages naming a lost link, a timeout or a closed or broken connection count as transient;
// another SQL error and the empty string do not.
TEST(SignInRules, TransientErrors) {
    struct Case {
        const char* message;
        bool transient;
    } cases[] = {
        {"[Microsoft][ODBC] Communication link failure", true},
        {"TCP Provider: The semaphore timeout period has expired.", true},
        {"Query timeout expired", true},
        {"A transport-level error has occurred", true},
        {"An existing connection was forcibly closed by the remote host", true},
        {"The connection is broken and recovery is not possible", true},
        {"Invalid column name 'X'", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sli_IsTransientDBError(QString::fromLatin1(c.message)), c.transient) << c.message;
    }
}

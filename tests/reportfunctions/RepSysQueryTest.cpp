/*
 * Tests the report functions that read the store database: warehouse name, debtor balance, message
 * text, branch name by company and the four tender-type lookups. The RepQueries fixture registers
 * the functions, connects a store through vtatest::SystemEnvironment, sets the signed-in company,
 * branch and debtor branch globals, and inserts rows that differ only in company or branch, so a
 * result shows which key was used. Each function is reached by name through rpt::raCallFunction.
 * The tests then read the SQL left on gData's queries to check quoting, use Mark and Untouched to
 * prove that a call with an empty key ran no query, and close the database or drop tables to see
 * errors come back as empty results or as "ERROR : " text.
 */
#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "reportfunctions/RepSys.h"
#include "tests/support/SystemFixture.h"

#include <gtest/gtest.h>

namespace {

// Calls a registered report function by its name with args as its parameter values, the way a
// template does; leaving args out calls a function that takes none.
QVariant Call(const char* name, const QVariantList& args = {}) {
    return rpt::raCallFunction(QString::fromLatin1(name), args);
}

// A signed-in store: company CO1, branch BR1 whose debtor data lies in branch DB1.
class RepQueries : public ::testing::Test {
protected:
    // Functions are registered before the store is connected; the globals are set before any call,
    // since the functions fall back to them for blank keys.
    void SetUp() override {
        // Registration is repeated in every SetUp; the registration test in RepSysTest requires a
        // second call to add nothing.
        RepSys_Register();
        env.ConnectStore();
        gCO = QStringLiteral("CO1");
        gBranch = QStringLiteral("BR1");
        gDebBranch = QStringLiteral("DB1");
        // W1 also exists under branch BR2 and company CO2, and two codes carry a leading blank or
        // a quote, so each WHName case can match one row at most.
        Store("INSERT INTO SYSWH (CO, BRANCH, WH, WHNAME) VALUES "
              "('CO1', 'BR1', 'W1', 'Main store'), ('CO1', 'BR1', ' W1', 'Leading blank'),"
              "('CO1', 'BR1', 'O''NEIL', 'Quoted'), ('CO1', 'BR2', 'W1', 'Other branch'),"
              "('CO2', 'BR1', 'W1', 'Other company')");
        // SLIP2 is stored only for BR2, so GetMessage from the signed-in BR1 must not find it.
        Store("INSERT INTO SYSMESSAGE (CO, BRANCH, MODCODE, MSGCODE, MSGTEXT) VALUES "
              "('CO1', 'BR1', 'POS', 'SLIP1', 'Thank you'), ('CO1', 'BR2', 'POS', 'SLIP2', 'Other branch')");
        Store("INSERT INTO SysBranch (CO, Branch, BRName) VALUES "
              "('CO1', 'BR1', 'Head Office'), ('CO1', 'BR2', 'Harbour'), ('CO2', 'BR1', 'Second company')");
        // T9 belongs to CO2 only, which lets a test point a parameter at a tender the signed-in
        // company does not have.
        Store("INSERT INTO SYSTender (CO, TenderType, TenderDesc) VALUES "
              "('CO1', 'T1', 'Store card'), ('CO1', 'T2', 'Voucher'), ('CO1', 'T3', 'Loyalty points'),"
              "('CO1', 'T4', 'Account'), ('CO2', 'T9', 'Other company')");
    }
    // gDebBranch and the parameter list are global and outlive the fixture; gCO and gBranch need
    // no clearing because every SetUp sets them again.
    void TearDown() override {
        gDebBranch.clear();
        gParameters->clear();
    }
    // Runs one statement on the test store; the rows set up the case each test reads back.
    void Store(const char* sql) { vtatest::SystemEnvironment::Exec(env.StoreDb(), QString::fromLatin1(sql)); }
    // Appends a BRANCH parameter with number no. In these tests number 2 holds the default
    // warehouse and numbers 10 to 13 hold tender types 1 to 4.
    static void SetParam(int32_t no, const QString& value) {
        auto p = std::make_unique<TParameter>();
        p->ParamCode = QStringLiteral("BRANCH");
        p->ParamNo = no;
        p->ParamValue = value;
        gParameters->push_back(std::move(p));
    }
    // Leaves a query open on a statement of the test's own, to show that a member did not touch it.
    static void Mark(db::Query& query) {
        query.Close();
        query.SQL = QStringList{QStringLiteral("SELECT 'marker' AS M")};
        query.Open();
    }
    // True only while the query is still open on exactly the marker statement set by Mark.
    static bool Untouched(const db::Query& query) {
        return query.Active() && query.SQL == QStringList{QStringLiteral("SELECT 'marker' AS M")};
    }
    // The message of the error that opening the query raises now.
    static QString OpenError(db::Query& query) {
        try {
            query.Close();
            query.Open();
        } catch (const rtl::Exception& e) {
            return e.Message();
        }
        return {};
    }
    // Owns the connected store for the length of one test.
    vtatest::SystemEnvironment env;
};

// Each value written into a statement is put in single quotes with any quote inside doubled, e.g.
// O'NEIL becomes 'O''NEIL'. The integer period 7 is quoted as '7', and the debtor balance filters
// on gDebBranch DB1, not the signed-in branch.
TEST_F(RepQueries, StatementsQuoteEveryValue) {
    SetParam(2, QStringLiteral("W1"));
    SetParam(10, QStringLiteral("T'1"));

    Call("WHName", {QStringLiteral("CO1"), QStringLiteral("BR1"), QStringLiteral("O'NEIL")});
    EXPECT_EQ(gData->vQuery1.SQL, (QStringList{"SELECT WHNAME FROM SYSWH", " WHERE CO = 'CO1'",
                                               " AND BRANCH = 'BR1'", " AND WH = 'O''NEIL'"}));

    Call("GetDebtorBalance", {QStringLiteral("D'1"), 7});
    EXPECT_EQ(gData->vQuery2.SQL,
              (QStringList{" SELECT * FROM DEBBALANCE WITH (NOLOCK)", " WHERE [CO]    = 'CO1'",
                           " AND [BRANCH]  = 'DB1'", " AND [ACCOUNT] = 'D''1'", " AND [AP]      = '7'"}));

    Call("GetMessage", {QStringLiteral("P'OS"), QStringLiteral("SLIP1")});
    EXPECT_EQ(gData->vQuery1.SQL,
              (QStringList{"SELECT MSGTEXT FROM SYSMESSAGE", " WHERE CO = 'CO1'", " AND BRANCH = 'BR1'",
                           " AND MODCODE = 'P''OS'", " AND MSGCODE = 'SLIP1'"}));

    // An empty branch argument falls back to gBranch, so the statement compares with 'BR1' while
    // the company argument is used as given.
    Call("GetDBBranchName", {QStringLiteral("C'O"), QString()});
    EXPECT_EQ(gData->vQuery1.SQL,
              (QStringList{"SELECT BRName FROM SYSBranch", " WHERE CO = 'C''O'", " AND Branch = 'BR1'"}));

    // GetTenderType1 reads BRANCH parameter 10, here T'1, and fills vLoadQuery1 rather than
    // vQuery1.
    Call("GetTenderType1");
    EXPECT_EQ(gData->vLoadQuery1.SQL, (QStringList{"SELECT * FROM SYSTender WITH (NOLOCK)",
                                                   " WHERE [CO] = 'CO1'", " AND [TenderType] = 'T''1'"}));
    Call("GetTenderType2"); // no parameter: quoted as an empty text
    EXPECT_EQ(gData->vLoadQuery1.SQL.last(), QStringLiteral(" AND [TenderType] = ''"));
}

// Blank or empty company, branch and warehouse fall back to gCO, gBranch and BRANCH parameter 2. A
// code with text in it is used unchanged, leading blank included, and a key with no row gives
// empty text.
TEST_F(RepQueries, WarehouseName) {
    SetParam(2, QStringLiteral("W1"));
    const QString blank = QStringLiteral("  ");
    const std::vector<std::tuple<QString, QString, QString, QString>> cases = {
        {"CO1", "BR1", "W1", "Main store"},
        {blank, blank, blank, "Main store"}, // the signed-in company, branch and default warehouse
        {QString(), QString(), QString(), "Main store"},
        {"CO1", "BR2", blank, "Other branch"},
        {"CO2", blank, "W1", "Other company"},
        {"CO1", "BR1", " W1", "Leading blank"}, // used with its blank
        {"CO1", "BR1", "O'NEIL", "Quoted"},
        {"CO1", "BR1", "W9", ""}, // no row
    };
    // The trace joins the three keys with '|', so blank keys stay visible in a failure.
    for (const auto& [co, br, wh, name] : cases) {
        SCOPED_TRACE((co + "|" + br + "|" + wh).toStdString());
        EXPECT_EQ(Call("WHName", {co, br, wh}), QVariant(name));
    }
}

// When a key is still empty after the fallback, WHName returns an invalid QVariant and leaves
// vQuery1 as Mark left it.
TEST_F(RepQueries, WarehouseNameWithAKeyStillEmptyRunsNoQuery) {
    Mark(gData->vQuery1);
    // No parameter 2 exists yet, so the blank warehouse stays empty.
    EXPECT_FALSE(Call("WHName", {QString(), QString(), QStringLiteral(" ")}).isValid()); // no BRANCH 2
    EXPECT_TRUE(Untouched(gData->vQuery1));

    SetParam(2, QStringLiteral("W1"));
    // Clearing gBranch, and then gCO, removes the fallback for the empty branch and company
    // arguments.
    gBranch.clear();
    EXPECT_FALSE(Call("WHName", {QStringLiteral("CO1"), QString(), QStringLiteral("W1")}).isValid());
    gCO.clear();
    EXPECT_FALSE(Call("WHName", {QString(), QStringLiteral("BR1"), QStringLiteral("W1")}).isValid());
    EXPECT_TRUE(Untouched(gData->vQuery1));
}

// The balance is the sum of DCURR through DOver, with NULL counted as 0: D100 gives
// 100.5+20+3+4+5+6+7+8.25 = 153.75, and D200 gives 10+2.5+1 = 13.5. The result is a Double, 0 when
// no row matches.
TEST_F(RepQueries, DebtorBalance) {
    Store(
        "INSERT INTO DEBBALANCE (CO, BRANCH, ACCOUNT, AP, DCURR, D030, D060, D090, D120, D150, D180, DOver) "
        "VALUES ('CO1', 'DB1', 'D100', 5, 100.5, 20, 3, 4, 5, 6, 7, 8.25),"
        "('CO1', 'DB1', 'D200', 5, 10, NULL, 2.5, NULL, NULL, NULL, NULL, 1),"
        "('CO1', 'BR1', 'D300', 5, 99, 0, 0, 0, 0, 0, 0, 0)");
    // D300 is stored under BR1, so the lookup in debtor branch DB1 misses it.
    const std::vector<std::tuple<QString, int, double>> cases = {
        {"D100", 5, 153.75}, {"D200", 5, 13.5}, // null buckets count as 0
        {"D100", 6, 0},                         // no row for that period
        {"D300", 5, 0},                         // the signed-in branch is not the debtor branch
        {"", 5, 0},
    };
    for (const auto& [account, ap, balance] : cases) {
        SCOPED_TRACE(account.toStdString() + " " + std::to_string(ap));
        const QVariant result = Call("GetDebtorBalance", {account, ap});
        EXPECT_EQ(result.typeId(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(result.toDouble(), balance);
    }
}

// GetMessage filters on the signed-in company and branch. An empty module or message code returns
// an invalid QVariant without a query, while blank codes do run one and find nothing.
TEST_F(RepQueries, Message) {
    EXPECT_EQ(Call("GetMessage", {QStringLiteral("POS"), QStringLiteral("SLIP1")}),
              QVariant(QStringLiteral("Thank you")));
    EXPECT_EQ(Call("GetMessage", {QStringLiteral("POS"), QStringLiteral("SLIP2")}),
              QVariant(QString())); // other branch

    Mark(gData->vQuery1);
    EXPECT_FALSE(Call("GetMessage", {QString(), QStringLiteral("SLIP1")}).isValid());
    EXPECT_FALSE(Call("GetMessage", {QStringLiteral("POS"), QString()}).isValid());
    EXPECT_TRUE(Untouched(gData->vQuery1));
    // Blanks are no empty code: the query runs and finds nothing.
    EXPECT_EQ(Call("GetMessage", {QStringLiteral(" "), QStringLiteral("SLIP1")}), QVariant(QString()));
}

// An empty company falls back to gCO and an empty branch to gBranch; each can be given on its own,
// and a branch with no row gives empty text.
TEST_F(RepQueries, BranchNameByCompanyAndBranchCode) {
    EXPECT_EQ(Call("GetDBBranchName", {QString(), QString()}), QVariant(QStringLiteral("Head Office")));
    EXPECT_EQ(Call("GetDBBranchName", {QString(), QStringLiteral("BR2")}),
              QVariant(QStringLiteral("Harbour")));
    EXPECT_EQ(Call("GetDBBranchName", {QStringLiteral("CO2"), QString()}),
              QVariant(QStringLiteral("Second company")));
    EXPECT_EQ(Call("GetDBBranchName", {QStringLiteral("CO1"), QStringLiteral("BR9")}), QVariant(QString()));
}

// Tender types 1 to 4 read BRANCH parameters 10 to 13 and return the tender's description for the
// signed-in company.
TEST_F(RepQueries, TenderTypesFromBranchParameters) {
    SetParam(10, QStringLiteral("T1"));
    SetParam(11, QStringLiteral("T2"));
    SetParam(12, QStringLiteral("T3"));
    SetParam(13, QStringLiteral("T4"));
    EXPECT_EQ(Call("GetTenderType1"), QVariant(QStringLiteral("Store card")));
    EXPECT_EQ(Call("GetTenderType2"), QVariant(QStringLiteral("Voucher")));
    EXPECT_EQ(Call("GetTenderType3"), QVariant(QStringLiteral("Loyalty points")));
    EXPECT_EQ(Call("GetTenderType4"), QVariant(QStringLiteral("Account")));

    // Only parameter 13 is left, and it names a CO2 tender: GetTenderType4 finds no CO1 row, and
    // GetTenderType1 has no parameter at all; both return an invalid QVariant.
    gParameters->clear();
    SetParam(13, QStringLiteral("T9")); // a tender of another company
    EXPECT_FALSE(Call("GetTenderType4").isValid());
    EXPECT_FALSE(Call("GetTenderType1").isValid()); // no parameter at all

    // Runs the function straight through the registry on a list parsed from its signature; a
    // lookup that finds nothing leaves slot 0 holding the value set before the call.
    rpt::TraParamList params(rpt::raParseSignature(rep_GetTenderType4::GetSignature()));
    params.SetParamValue(0, QStringLiteral("earlier value"));
    rpt::raFunctionRegistry().Execute(QStringLiteral("GetTenderType4"), params);
    EXPECT_EQ(params.GetParamValue(0), QVariant(QStringLiteral("earlier value")));
}

// With the database closed, WHName gives empty text, the balance gives 0.0 and the tender an
// invalid QVariant, while GetMessage and GetDBBranchName return "ERROR : " followed by the message
// that opening vQuery1 raises.
TEST_F(RepQueries, ErrorsWhileReading) {
    SetParam(2, QStringLiteral("W1"));
    SetParam(10, QStringLiteral("T1"));
    gData->CloseDB_VTA();

    EXPECT_EQ(Call("WHName", {QString(), QString(), QString()}), QVariant(QString()));
    EXPECT_EQ(Call("GetDebtorBalance", {QStringLiteral("D100"), 5}), QVariant(0.0));
    EXPECT_FALSE(Call("GetTenderType1").isValid());

    const QVariant message = Call("GetMessage", {QStringLiteral("POS"), QStringLiteral("SLIP1")});
    // Reopens vQuery1 after the calls to obtain the same error text the functions caught.
    const QString openError = OpenError(gData->vQuery1);
    ASSERT_FALSE(openError.isEmpty());
    EXPECT_EQ(message, QVariant(QStringLiteral("ERROR : ") + openError));
    EXPECT_EQ(Call("GetDBBranchName", {QString(), QString()}),
              QVariant(QStringLiteral("ERROR : ") + openError));
}

// With the tables gone the statement itself fails; the error text starts with "ERROR : " and names
// the missing table.
TEST_F(RepQueries, ErrorOfTheStatementItself) {
    Store("DROP TABLE SYSMESSAGE");
    Store("DROP TABLE SysBranch");
    const QString message = Call("GetMessage", {QStringLiteral("POS"), QStringLiteral("SLIP1")}).toString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("ERROR : "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("SYSMESSAGE"), Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_TRUE(
        Call("GetDBBranchName", {QString(), QString()}).toString().startsWith(QStringLiteral("ERROR : ")));
}

// Without gData, WHName still returns empty text and GetMessage returns error text; the data
// module is moved back afterwards for the following tests.
TEST_F(RepQueries, NoStoreDataModule) {
    SetParam(2, QStringLiteral("W1"));
    std::unique_ptr<TgData> saved = std::move(gData);
    EXPECT_EQ(Call("WHName", {QString(), QString(), QString()}), QVariant(QString()));
    EXPECT_TRUE(Call("GetMessage", {QStringLiteral("POS"), QStringLiteral("SLIP1")})
                    .toString()
                    .startsWith("ERROR : "));
    gData = std::move(saved);
}

} // namespace

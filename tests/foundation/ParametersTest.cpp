/*
 * Tests par_LoadParameters, which builds gParameters from the suite's defaults in the common
 * vcSysParmControl table. It then applies store overrides from SYSParameter for the company and
 * branch and from SYSGrpParam for the user group, and loads the VAT rates from SysTax.
 * sfvta_GetParam looks entries up by code and number. SetUp connects both databases, sets group
 * ADMIN and seeds defaults that include a number given twice, a padded module code, a row of
 * another suite and one tax row.
 */
#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "foundation/SysLoadParams.h"
#include "tests/support/SystemFixture.h"

#include <gtest/gtest.h>

namespace {
class Parameters : public ::testing::Test {
protected:
    void SetUp() override {
        env.ConnectCommon();
        env.ConnectStore();
        // Matches the SYSGrpParam row so that the USER parameter 5 override applies.
        gUserGroup = QStringLiteral("ADMIN");
        // The tests look type M rows up under their module code, C under "CO", B under "BRANCH"
        // and U under "USER"; the OTHER suite row is never loaded.
        Common(
            "INSERT INTO vcSysParmControl (Suite, ParmType, ModCode, ParmNo, ParmName, DefaultValue) VALUES "
            "('VANTORA', 'M', 'SYS', 211, 'Base URL', 'http://default'),"
            "('VANTORA', 'M', ' GLG ', 29, 'GL length', '4'),"
            "('VANTORA', 'C', '', 40, 'Cost decimals', '2'),"
            "('VANTORA', 'C', '', 76, 'Cash account', 'CASH'),"
            "('VANTORA', 'C', '', 76, 'Second default', 'OTHER'),"
            "('VANTORA', 'B', '', 2, 'Warehouse', 'WH1'),"
            "('VANTORA', 'U', '', 5, 'User flag', 'N'),"
            "('OTHER', 'M', 'SYS', 212, 'Not ours', 'x')");
        // At least one rate is needed: with none the load returns false and sets "NO VAT Rates
        // Found.".
        Store("INSERT INTO SysTax (SeqNo, TaxCode, TaxDesc, TaxRate, FromDate, ToDate) VALUES "
              "(1, 'S', 'Standard', 15.0, '2020/01/01', '2099/12/31')");
    }
    void Common(const char* sql) {
        vtatest::SystemEnvironment::Exec(env.CommonDb(), QString::fromLatin1(sql));
    }
    void Store(const char* sql) { vtatest::SystemEnvironment::Exec(env.StoreDb(), QString::fromLatin1(sql)); }
    // Counts entries whose code matches exactly, letter case and blanks included, to show
    // duplicates and appended rows.
    static int CountCode(const QString& code, int no) {
        int n = 0;
        for (const auto& p : *gParameters) {
            n += p->ParamCode == code && p->ParamNo == no ? 1 : 0;
        }
        return n;
    }
    vtatest::SystemEnvironment env;
};
} // namespace

TEST_F(Parameters, DefaultsAndOverridesByPriority) {
    Store("INSERT INTO SYSParameter (CO, Branch, ModCode, UserCode, ParamNo, ParamValue) VALUES "
          "('CO1', '', '', '', 76, 'WALKIN'),"              // company level
          "('CO1', 'BR1', 'SYS', '', 211, 'http://store')," // branch-level module row
          "('CO1', '', 'GLG', '', 30, '2'),"                // company-level GLG row with no default
          "('CO1', 'BR1', '', '', 2, 'WH9')," // branch row: arrives as BRANCH and again with code ''
          "('CO1', 'BR2', 'SYS', '', 211, 'other branch')," // not our branch
          "('CO1', 'BR1', 'sys', '', 212, 'lower case code')");
    Store("INSERT INTO SYSGrpParam (CO, UserGroup, ParamNo, ParamValue) VALUES ('CO1', 'ADMIN', 5, 'Y')");

    EXPECT_TRUE(par_LoadParameters(QStringLiteral("CO1"), QStringLiteral("BR1")));
    EXPECT_EQ(par_CO, QStringLiteral("CO1"));
    // Lookup ignores letter case: "sys" finds the SYS branch override; the BR2 row is not applied.
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("sys"), 211), QStringLiteral("http://store"));
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("CO"), 76),
              QStringLiteral("WALKIN")); // the first default changed
    // Both number-76 defaults stay as entries; only the first one takes the company value.
    EXPECT_EQ(CountCode(QStringLiteral("CO"), 76), 2);
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("CO"), 40), QStringLiteral("2"));
    // An override with no default is appended as a new entry, with an empty name.
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("GLG"), 30), QStringLiteral("2")); // override only, no name
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("GLG"), 29), QStringLiteral("4")); // blanks trimmed from ModCode
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("BRANCH"), 2), QStringLiteral("WH9"));
    // The branch row arrives a second time under an empty code.
    EXPECT_EQ(CountCode(QString(), 2), 1); // the same row again under an empty code
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("USER"), 5), QStringLiteral("Y"));
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("SYS"), 212), QStringLiteral("lower case code"));
    EXPECT_EQ(CountCode(QStringLiteral("sys"), 212), 1); // appended under its own spelling
    // An unknown number gives an empty string.
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("SYS"), 999), QString());
    EXPECT_EQ(gParam_SYS[211], QStringLiteral("http://store"));
    EXPECT_EQ(gParam_SYS[212], QStringLiteral("lower case code")); // the arrays fold A to Z
    EXPECT_EQ(gParam_Branch[2], QStringLiteral("WH9"));
    for (const auto& p : *gParameters) {
        if (p->ParamCode == QLatin1String("GLG") && p->ParamNo == 30) {
            EXPECT_TRUE(p->ParamName.isEmpty());
        }
    }
    // The single seeded tax row, rate 15.0.
    ASSERT_EQ(gVatRates->size(), 1u);
    EXPECT_EQ((*gVatRates)[0]->VATRate, 15.0);
}

TEST_F(Parameters, OverrideInOtherCaseOrBlanksDoesNotReachTheDefault) {
    Store("INSERT INTO SYSParameter (CO, Branch, ModCode, UserCode, ParamNo, ParamValue) VALUES "
          "('CO1', 'BR1', 'Sys', '', 211, 'mixed case'), ('CO1', 'BR1', 'SYS ', '', 211, 'trailing blank')");
    par_LoadParameters(QStringLiteral("CO1"), QStringLiteral("BR1"));
    // Override matching keeps letter case and blanks, so "Sys" and "SYS " leave the SYS default
    // alone and are each appended as their own entries.
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("SYS"), 211), QStringLiteral("http://default"));
    EXPECT_EQ(CountCode(QStringLiteral("Sys"), 211), 1);
    EXPECT_EQ(CountCode(QStringLiteral("SYS "), 211), 1);
}

TEST_F(Parameters, FailuresAndMissingRates) {
    Store("DELETE FROM SysTax");
    // Without rates the load fails, yet the defaults are still loaded.
    EXPECT_FALSE(par_LoadParameters(QStringLiteral("CO1"), QStringLiteral("BR1")));
    EXPECT_EQ(gErrorMsg, QStringLiteral("NO VAT Rates Found."));
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("SYS"), 211), QStringLiteral("http://default"));

    Store("DROP TABLE SYSGrpParam");
    // A missing override table throws, and gErrorMsg names par_LoadAllParam_Overrides.
    EXPECT_THROW(par_LoadParameters(QStringLiteral("CO1"), QStringLiteral("BR1")), std::exception);
    EXPECT_TRUE(gErrorMsg.startsWith(QStringLiteral(
        "[SysLoadParams.par_LoadAllParam_Overrides] SQL Error loading parameter overrides. \"")));

    // A control row with an empty ParmType and no name or default makes the control read return
    // false; the message contains a \r before the quoted error.
    Common(
        "INSERT INTO vcSysParmControl (Suite, ParmType, ModCode, ParmNo) VALUES ('VANTORA', '', 'ZZZ', 1)");
    EXPECT_FALSE(par_LoadParameters(QStringLiteral("CO1"), QStringLiteral("BR1")));
    EXPECT_TRUE(gErrorMsg.startsWith(
        QStringLiteral("[SysLoadParams.par_Load_ParamControl] SQL Error reading \"vcSysParmControl\".\r\"")));
}

TEST_F(Parameters, QuoteInTheSuiteKeyIsDoubled) {
    // The quote in the suite is doubled in the SQL, so the row stored as VAN'TORA is matched.
    gSuite = QStringLiteral("VAN'TORA");
    Common("INSERT INTO vcSysParmControl (Suite, ParmType, ModCode, ParmNo, DefaultValue) VALUES "
           "('VAN''TORA', 'M', 'SYS', 214, 'POS')");
    EXPECT_TRUE(par_Load_ParamControl());
    // Only the row for this suite is loaded; the VANTORA rows from SetUp are left out.
    ASSERT_EQ(gParameters->size(), 1u);
    EXPECT_EQ(sfvta_GetParam(QStringLiteral("SYS"), 214), QStringLiteral("POS"));
}

/*
 * Tests start-up set-up of the process-wide globals. SetUp puts the executable in a fresh
 * temporary folder and sets its file version, and sfg_InitGlobalVars derives the paths,
 * connectors, version text, empty lists and mailer from these. sfg_MakeWorkingFolders is a
 * separate, later call that creates the working folders. TearDown frees the globals and the mailer
 * so that no test sees another's state. Further tests cover the mailer's setters, version padding,
 * the version-failure box and the machine queries.
 */
#include "foundation/ServiceSettings.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysMachine.h"
#include "mail/SysEmail.h"
#include "platform/os/Machine.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// Folders that sfg_MakeWorkingFolders is expected to create beside the executable;
// SecondStartLeavesExistingFilesAlone checks for exactly 6 subfolders, so that count must follow
// this list.
const char* const kFolders[] = {"TEMP", "SQL", "LOGS", "PDF", "Upgrades", "Session"};

class InitGlobalVars : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetExecutableFileVersion(os::FileVersion{9, 1, 5, 3});
        ui::Application::SetExeName(dir.File(QStringLiteral("vtaTSOSvr")));
        // Finalizing first drops any mailer left from an earlier test, so sfg_InitGlobalVars
        // builds gSysEmail anew through the initialiser set on the next line.
        SysEmail_Finalize();
        gEmailSystemInit = &SysEmail_InitEmailSystem;
    }
    void TearDown() override {
        ui::Application::SetExeName(QString());
        // Frees the globals so the next test's sfg_InitGlobalVars starts from nothing; the mailer
        // made during the test is then finalized.
        sfg_FreeGlobalVars();
        SysEmail_Finalize();
    }
    vtatest::TempFolder dir;
};
} // namespace

TEST_F(InitGlobalVars, FirstStartInEmptyFolder) {
    sfg_InitGlobalVars();
    // Nothing is made before the instance lock is held: the folder may be a running instance's.
    EXPECT_TRUE(QDir(dir.Path()).isEmpty());
    // The folders exist only after this separate call, not after sfg_InitGlobalVars.
    sfg_MakeWorkingFolders();
    for (const char* name : kFolders) {
        EXPECT_TRUE(QFileInfo(dir.File(QString::fromLatin1(name))).isDir()) << name;
    }
    // dir.Path() ends in a separator, so gLogPath is dir.Path() + "LOGS/" with no extra slash.
    EXPECT_EQ(gEXEPath, dir.Path());
    EXPECT_EQ(gEXEName, QStringLiteral("vtaTSOSvr"));
    EXPECT_EQ(gLogPath, dir.Path() + QStringLiteral("LOGS/"));
    EXPECT_EQ(gTempPath, dir.Path() + QStringLiteral("TEMP/"));
    EXPECT_EQ(gSQLPath, dir.Path() + QStringLiteral("SQL/"));
    EXPECT_EQ(gDBConnector, QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(gCmnConnector, QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(gVersion, QStringLiteral("9.01.05"));
    EXPECT_FALSE(gServiceMode);
    // Asserted, not expected, so the Count calls below never dereference a null list.
    ASSERT_TRUE(gSQL && gSQL2 && gEODLogs);
    EXPECT_EQ(gSQL->Count(), 0);
    EXPECT_EQ(gSQL2->Count(), 0);
    // Each entry is false when its list is either missing or non-empty, so one check covers both
    // faults.
    for (bool emptyList :
         {gOpenForms && gOpenForms->empty(), gReportCriteria && gReportCriteria->empty(),
          gSelectCriteria && gSelectCriteria->empty(), gSelectionList && gSelectionList->empty(),
          gVatRates && gVatRates->empty(), gParameters && gParameters->empty(),
          gAccessRules && gAccessRules->empty(), gRepAccessRules && gRepAccessRules->empty()}) {
        EXPECT_TRUE(emptyList);
    }
    ASSERT_TRUE(gSysEmail);
    // Before sfg_InitEmailSystem copies the globals in, a new mailer has 5 retries and empty
    // company, branch, name and recipient.
    EXPECT_EQ(gSysEmail->MaxRetryAttempts(), 5);
    EXPECT_TRUE(gSysEmail->CO.isEmpty());
    EXPECT_TRUE(gSysEmail->Branch.isEmpty());
    EXPECT_TRUE(gSysEmail->AppName().isEmpty());
    EXPECT_TRUE(gSysEmail->DefaultRecipient().isEmpty());
    EXPECT_EQ(gPCName, sm_GetPCName());
    // The stored PC name is expected to be at most 20 characters.
    EXPECT_LE(gPCName.size(), 20);
    // No library files are placed beside the program on this platform.
    EXPECT_FALSE(QFileInfo::exists(dir.File(QStringLiteral("libeay32.dll"))));
}

TEST_F(InitGlobalVars, SecondStartLeavesExistingFilesAlone) {
    sfg_InitGlobalVars();
    sfg_MakeWorkingFolders();
    vtatest::WriteText(dir.File(QStringLiteral("LOGS/keep.log")), QStringLiteral("old"));
    sfg_InitGlobalVars();
    sfg_MakeWorkingFolders();
    EXPECT_EQ(vtatest::ReadText(dir.File(QStringLiteral("LOGS/keep.log"))), QStringLiteral("old"));
    // Exactly the six kFolders names: a second run adds nothing and keeps the file written in
    // LOGS.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 6);
}

TEST_F(InitGlobalVars, FolderThatCannotBeWrittenIsSkipped) {
    // Neither a missing executable folder nor a read-only file system stops the start-up.
    for (const QString& exe :
         {dir.File(QStringLiteral("missing/vtaTSOSvr")), QStringLiteral("/proc/vtaTSOSvr")}) {
        // The first path's parent folder does not exist, and /proc is not writable, so no working
        // folder can be made in either.
        ui::Application::SetExeName(exe);
        EXPECT_NO_THROW(sfg_InitGlobalVars());
        EXPECT_NO_THROW(sfg_MakeWorkingFolders());
        EXPECT_FALSE(QFileInfo(QFileInfo(exe).absolutePath() + QStringLiteral("/LOGS")).isDir());
        // gParameters is still created, so later code can use it even when the folders could not
        // be made.
        ASSERT_TRUE(gParameters);
    }
}

TEST_F(InitGlobalVars, SecondMailerSetUpKeepsObjectAndRetryCount) {
    sfg_InitGlobalVars();
    // Keep the raw pointer to check that the second set-up reuses the object.
    TSysEmail* first = gSysEmail.get();
    first->SetMaxRetryAttempts(3);
    gCO = QStringLiteral("CO1");
    gBranch = QStringLiteral("BR1");
    gEXETitle = QStringLiteral("Title");
    gEmailSMTPEmailTo = QStringLiteral("  ops@example.test \t");
    // Copies gCO, gBranch, gEXETitle and the recipient into the existing mailer; the retry count
    // of 3 set above is kept.
    sfg_InitEmailSystem();
    EXPECT_EQ(gSysEmail.get(), first);
    EXPECT_EQ(first->MaxRetryAttempts(), 3);
    EXPECT_EQ(first->CO, QStringLiteral("CO1"));
    EXPECT_EQ(first->Branch, QStringLiteral("BR1"));
    EXPECT_EQ(first->AppName(), QStringLiteral("Title"));
    EXPECT_EQ(first->DefaultRecipient(), QStringLiteral("ops@example.test"));
    // TearDown does not reset these globals, so the test clears them itself.
    gCO.clear();
    gBranch.clear();
    gEXETitle.clear();
    gEmailSMTPEmailTo.clear();
}

TEST(SysEmailObject, FreshMailerAndSetters) {
    // The mailer's AppName falls back to gEXEName, so the name is set before the mailer is built.
    gEXEName = QStringLiteral("vtaTSOSvr");
    TSysEmail mailer(nullptr);
    EXPECT_TRUE(mailer.CO.isEmpty());
    EXPECT_EQ(mailer.AppName(), QStringLiteral("vtaTSOSvr"));
    EXPECT_EQ(mailer.MaxRetryAttempts(), 5);
    EXPECT_EQ(mailer.InternetTimeoutSec(), 5);
    EXPECT_EQ(mailer.LogMessages(), nullptr);
    EXPECT_TRUE(mailer.LastErrorMessage().isEmpty());
    EXPECT_TRUE(mailer.LastResponse().isEmpty());
    // Both setters clamp values below 1 to 1: 0 → 1, -7 → 1, 1 → 1, 9 → 9.
    for (auto [given, stored] : {std::pair{0, 1}, {-7, 1}, {1, 1}, {9, 9}}) {
        mailer.SetMaxRetryAttempts(given);
        mailer.SetInternetTimeoutSec(given);
        EXPECT_EQ(mailer.MaxRetryAttempts(), stored) << given;
        EXPECT_EQ(mailer.InternetTimeoutSec(), stored) << given;
    }
    gEXEName.clear();
}

TEST(SysMachine, VersionPadding) {
    struct Case {
        os::FileVersion v;
        const char* expected;
    } cases[] = {{{9, 1, 5, 3}, "9.01.05"}, {{2, 10, 0, 7}, "2.10.00"}, {{1, 100, 7, 0}, "1.100.07"}};
    // The responder records every box shown; on success it must stay empty.
    ui::TestResponder responder;
    for (const auto& c : cases) {
        os::SetExecutableFileVersion(c.v);
        EXPECT_EQ(sm_Version(), QString::fromLatin1(c.expected));
    }
    EXPECT_TRUE(responder.records.empty());
    // sfg_PADL left-pads to the width and leaves a longer text as it is.
    EXPECT_EQ(sfg_PADL(QStringLiteral("7"), QLatin1Char('0'), 2), QStringLiteral("07"));
    EXPECT_EQ(sfg_PADL(QStringLiteral("123"), QLatin1Char('0'), 2), QStringLiteral("123"));
}

TEST(SysMachine, MissingVersionShowsBoxAndGivesZero) {
    os::SetExecutableFileVersion(std::nullopt);
    ui::TestResponder responder;
    // A missing version gives three unpadded zeros and one error box.
    EXPECT_EQ(sm_Version(), QStringLiteral("0.0.0"));
    ASSERT_EQ(responder.records.size(), 1u);
    EXPECT_EQ(responder.records[0].text, QStringLiteral("Get Program Version FAILED"));
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("icon")), QStringLiteral("Error"));
    // No fixture restores the version, so it is reset here for later tests.
    os::SetExecutableFileVersion(os::FileVersion{1, 0, 0, 0});
}

TEST(SysMachine, MachineAnswers) {
    EXPECT_FALSE(sm_GetPCName().isEmpty());
    const QString serial = sm_GetSerialID();
    // The serial is 8 characters with no lower-case letters.
    EXPECT_EQ(serial.size(), 8);
    EXPECT_EQ(serial, serial.toUpper());
    const QString mac = sm_GetMACAddress();
    // Either the fixed not-found text or a 17-character address: six two-digit pairs and five
    // separators.
    EXPECT_TRUE(mac == QStringLiteral("MACAddress Not Found") || mac.size() == 17) << mac.toStdString();
    EXPECT_FALSE(sm_Get_Login_UserName().isEmpty());
}

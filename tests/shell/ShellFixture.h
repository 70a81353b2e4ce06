/*
 * Gives each shell test a temporary program folder holding freshly built common and store SQLite
 * files, the common file seeded with served and unserved service rows, plus a settings file and a
 * configuration file that point back into that folder. SetUp builds the window and the data
 * modules; TearDown ends the program through spe_FreeProgram and then clears every global the
 * shell writes, so each test starts blank. Tests run the start-up through Show and read the log
 * view through Messages. The responder records boxes instead of showing them.
 */
#pragma once

// A program folder with SQLite common and store databases, the program's settings and the suite's
// configuration file, the data modules and the main window; undone after each test.

#include "foundation/DataModules.h"
#include "foundation/DataSYS.h"
#include "foundation/DataUCFG.h"
#include "foundation/DataUCMN.h"
#include "foundation/DataUTIL.h"
#include "foundation/DataUVTA.h"
#include "foundation/ServiceSettings.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysServerUtils.h"
#include "platform/db/Database.h"
#include "platform/os/Machine.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Memo.h"
#include "shell/MAIN000.h"
#include "shell/SysProgramEnd.h"
#include "shell/SysServiceLogIn.h"
#include "tests/support/SystemFixture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <memory>

namespace shelltest {

// The suite rows of a served server: two stores of one company and branch, one store without a display
// name, and rows of another server, category and suite that are not served.
inline const char* const kCommonSeed = R"SQL(
INSERT INTO vcSvrCategory (Suite, SvrCatCode, Description) VALUES ('VANTORA', 'TRSVR', 'Rewards');
INSERT INTO vcSvrCategory (Suite, SvrCatCode, Description) VALUES ('VANTORA', 'XCAT', 'Other');
INSERT INTO vcVersions (PgmName, Version, Description) VALUES ('vtaTSOSvr', '1.00.00', 'Upload Service (versions)');
INSERT INTO vcMainMenu (PgmName, DisplayName) VALUES ('vtaTSOSvr', 'Tamsora Rewards Upload Service');
INSERT INTO vcServices (Suite, SvrCatCode, SvrName, DefCO, DefBranch, LocDBHost, LocDBDBase, LocDBUser,
                        LocDBPswd, LocDBConnector, RunInterval0) VALUES
    ('VANTORA', 'TRSVR', 'TRSVR', 'CO2', 'BR1', 'hostC', 'dbC', 'userC', 'pswC-secret', 'connC', 77),
    ('VANTORA', 'TRSVR', 'TRSVR', 'CO1', 'BR1', 'hostA', 'dbA', 'userA', 'pswA-secret', 'connA', 10),
    ('VANTORA', 'TRSVR', 'TRSVR', 'CO1', 'BR1', 'hostB', 'dbB', 'userB', 'pswB-secret', 'connB', 10),
    ('VANTORA', 'TRSVR', 'OTHER', 'CO0', 'BR0', 'h', 'otherServer', 'u', 'p', '', 1),
    ('VANTORA', 'XCAT',  'TRSVR', 'CO0', 'BR0', 'h', 'otherCategory', 'u', 'p', '', 1),
    ('OTHER',   'TRSVR', 'TRSVR', 'CO0', 'BR0', 'h', 'otherSuite', 'u', 'p', '', 1);
INSERT INTO vcSettings (DefCo, DefBranch, SvrCatCode, DisplayName) VALUES
    ('CO1', 'BR1', 'TRSVR', 'Riverside'),
    ('CO1', 'BR1', 'XCAT', 'Wrong Category'),
    ('CO2', 'BR2', 'TRSVR', 'Wrong Branch');
)SQL";

// Thin forwarders, so tests that pull them in with using-declarations can run SQL on a database
// file without naming the support class.
inline void Exec(const QString& dbFile, const QString& sql) {
    vtatest::SystemEnvironment::Exec(dbFile, sql);
}
inline QString Scalar(const QString& dbFile, const QString& sql) {
    return vtatest::SystemEnvironment::Scalar(dbFile, sql);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process-wide format settings are copied here so that TearDown can restore them,
        // whatever the test or the program changed.
        savedFormats = rtl::FormatSettings();
        QDir().mkpath(DbFolder());
        vtatest::CreateDatabase(CommonDb(), QStringLiteral("common.sql"));
        vtatest::CreateDatabase(StoreDb(), QStringLiteral("store.sql"));
        Exec(CommonDb(), QString::fromUtf8(kCommonSeed));
        // An empty string gives the settings with no extra [Service] lines; a test that needs more
        // rewrites the file before calling Show.
        WriteSettings(QString());
        // DBName "common" is the base name of the common file created above, under Host = the db
        // folder; a case that writes "missing" makes the connection fail.
        WriteConfiguration(QStringLiteral("common"));

        // Cleared so that every test starts without this variable, whatever the environment or an
        // earlier test set.
        qunsetenv("VTATSOSVR_CONF");
        // The program's own name is placed inside the temporary folder, so the files it derives
        // from it (the log under LOGS, the settings beside it) stay in that folder.
        ui::Application::SetExeName(dir.File(QStringLiteral("vtaTSOSvr")));
        ui::Application::ResetTerminated();
        // This file version shows as "1.00.00", which is the version seeded in vcVersions, so the
        // start-up's version check passes unless a test changes one side.
        os::SetExecutableFileVersion(os::FileVersion{1, 0, 0, 0});
        // The tick of the last message pump during a log write; zeroing it keeps pump timing from
        // carrying over between tests.
        sLastLogPumpTick = 0;

        // As the program's entry: the window first, then the data modules.
        window = std::make_unique<TfrmMAIN000>();
        dm_CreateDataModules();
    }

    void TearDown() override {
        // The window's reset is handed in as the step that releases the main window during the
        // program's end sequence, so the window is gone once this returns.
        spe_FreeProgram([this] { window.reset(); });
        // Each of these is a process-wide string that sign-in or start-up fills; left set, it
        // would leak into the next test's checks.
        for (QString* s :
             {&gErrorMsg,      &gErrorComment, &gEXETitle,        &gEXEName,     &gVersion,
              &gSystemVersion, &gCO,           &gBranch,          &gUserCode,    &gSuite,
              &gSvrName,       &gLogPath,      &gEXEPath,         &gCmnHost,     &gCmnDBName,
              &gCmnUser,       &gCmnPswd,      &gSvcConfigFolder, &gSvcUserCode, &gSvcPassword}) {
            s->clear();
        }
        ui::Application::SetTitle(QString());
        ui::Application::SetExeName(QString());
        ui::Application::ResetTerminated();
        ui::Application::SetUnattended(false);
        gServiceMode = false;
        sli_ServiceMode = false;
        gLogFile.clear();
        // The engine settings go back to their defaults, whatever the settings read stored there
        // from [Database] Engine=SQLite.
        db::DefaultEngine() = db::EngineSettings{};
        rtl::FormatSettings() = savedFormats;
        sLastLogPumpTick = 0;
    }

    QString DbFolder() const { return dir.Path() + QStringLiteral("db"); }
    QString CommonDb() const { return DbFolder() + QStringLiteral("/common.db"); }
    QString StoreDb() const { return DbFolder() + QStringLiteral("/store.db"); }
    QString LogFile() const { return dir.File(QStringLiteral("LOGS/vtaTSOSvr.log")); }

    // Writes the CRLF settings file with the service user's credentials and the run window. The
    // extra lines go just before [Database], so each must end in its own CRLF, for example
    // "ConfigFolder=nowhere\r\n".
    void WriteSettings(const QString& extraServiceLines) {
        vtatest::WriteText(dir.File(QStringLiteral("vtaTSOSvr.conf")),
                           QStringLiteral("[Service]\r\nUserCode=TRSVR\r\nPassword=service-secret\r\n"
                                          "RunStart=06:00:00\r\nRunEnd=22:00:00\r\n") +
                               extraServiceLines + QStringLiteral("\r\n[Database]\r\nEngine=SQLite\r\n"));
    }
    // Writes MSHelp16.cnf beside the program, with the common host set to the db folder and the
    // database name given by the caller.
    void WriteConfiguration(const QString& commonDbName) {
        vtatest::WriteText(dir.File(QStringLiteral("MSHelp16.cnf")),
                           QStringLiteral("[Common]\r\nHost=") + DbFolder() + QStringLiteral("\r\nDBName=") +
                               commonDbName +
                               QStringLiteral("\r\nUser=sa\r\nPswd=common-secret\r\n"
                                              "[Till]\r\nCompany=TCO\r\nBranch=TBR\r\n"));
    }

    // Reads the settings as the program's start does, then shows the window; its start-up runs from the
    // message loop right after.
    void Show() {
        svc_ReadSettings();
        window->show();
        // Runs the queued first-show work before returning, so the whole start-up has finished
        // when Show returns.
        QCoreApplication::processEvents();
    }

    // The messages of the log view, without their prefixes and stamps.
    QStringList Messages() const {
        QStringList result;
        for (const QString& line : window->memNotes->Lines()) {
            // The message begins three characters after the first "]  "; for example, " -> [stamp]
            // Starting Service...." gives "Starting Service....".
            result.append(line.mid(line.indexOf(QStringLiteral("]  ")) + 3));
        }
        return result;
    }

    rtl::TFormatSettings savedFormats;
    // Declared before the window, so members are destroyed window first and the folder last.
    vtatest::TempFolder dir;
    // Records every box, dialog and error report the code under test raises, and answers it in
    // place of a user.
    ui::TestResponder responder;
    std::unique_ptr<TfrmMAIN000> window;
};

} // namespace shelltest

/*
 * Builds a started program in a fresh folder for a test and undoes it afterwards. The constructor
 * creates the two SQLite files from their schema files, points the default engine and the
 * executable name at the folder, creates the data modules and then sets the process-wide globals,
 * ending with the common-database settings that ConnectCommon uses. ConnectCommon and ConnectStore
 * are meant to be called after construction, and Exec and Scalar reach the files directly through
 * the shared helpers. The destructor frees the program and puts the globals, the termination flag
 * and the engine settings back to empty or default values.
 */
#include "tests/support/SystemFixture.h"

#include "foundation/DataModules.h"
#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/db/Database.h"
#include "platform/os/Machine.h"
#include "platform/ui/Application.h"
#include "shell/SysProgramEnd.h"

#include <QDir>

namespace vtatest {

SystemEnvironment::SystemEnvironment() {
    QDir().mkpath(DbFolder());
    // CreateDatabase throws when a schema file is missing or empty; the temporary-folder member is
    // still destroyed, so the folder goes away.
    CreateDatabase(CommonDb(), QStringLiteral("common.sql"));
    CreateDatabase(StoreDb(), QStringLiteral("store.sql"));

    SetProcessFormats();

    auto& engine = db::DefaultEngine();
    engine.kind = db::EngineKind::SQLite;
    engine.baseFolder = Folder();

    // Folder() already ends with '/', because TempFolder::Path appends one, so the file name
    // follows it directly.
    ui::Application::SetExeName(Folder() + QStringLiteral("vtaTSOSvr"));
    ui::Application::ResetTerminated();
    os::SetExecutableFileVersion(os::FileVersion{1, 0, 0, 0});

    dm_CreateDataModules();

    gSuite = QStringLiteral("VANTORA");
    gEXEName = QStringLiteral("vtaTSOSvr");
    sfg_InitGlobalVars();
    // The common-database settings are assigned after the global initialisation and folder
    // creation, so these test values are the ones in place whatever that initialisation sets.
    sfg_MakeWorkingFolders();
    gCmnHost = DbFolder();
    gCmnDBName = QStringLiteral("common");
    gCmnUser = QStringLiteral("sa");
    gCmnPswd = QStringLiteral("common-secret");
}

SystemEnvironment::~SystemEnvironment() {
    spe_FreeProgram();
    // These strings are cleared so the next fixture in the same process does not start with this
    // test's error texts, company, branch, user or title.
    for (QString* s : {&gErrorMsg, &gErrorComment, &gErrorLogMsg, &gCO, &gBranch, &gUserCode, &gEXETitle}) {
        s->clear();
    }
    gServiceMode = false;
    ui::Application::SetExeName(QString());
    ui::Application::ResetTerminated();
    // A value-initialised EngineSettings replaces the SQLite kind and base folder set in the
    // constructor.
    db::DefaultEngine() = db::EngineSettings{};
}

void SystemEnvironment::ConnectCommon() {
    cData->ConnectDB_Common();
}

void SystemEnvironment::ConnectStore() {
    // The store settings stay in the globals after the call, where later program code can read
    // them.
    gDBHost = DbFolder();
    gDBDBase = QStringLiteral("store");
    gDBUser = QStringLiteral("svc");
    gDBPswd = QStringLiteral("store-secret");
    gData->ConnectDB_VTA(gDBConnector, gDBHost, gDBDBase, gDBUser, gDBPswd, QStringLiteral("N"));
}

void SystemEnvironment::Exec(const QString& dbFile, const QString& sql) {
    // Runs through RunSql, so pending events are processed before the SQL runs.
    RunSql(dbFile, sql);
}

QString SystemEnvironment::Scalar(const QString& dbFile, const QString& sql) {
    return SqlValue(dbFile, sql);
}

} // namespace vtatest

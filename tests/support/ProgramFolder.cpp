/*
 * Builds a throwaway copy of the program in a temporary folder, creates and seeds its SQLite
 * common and store databases, writes its settings and configuration files, then runs it as a child
 * process and watches it. The constructor prepares everything the program reads, so it comes
 * before Start. AddStore adds further store databases along with their rows in the common
 * database. Start, WaitFor and Terminate all drive the single QProcess fProgram, and Log and
 * Output read the files a run leaves in the folder.
 */
#include "tests/support/ProgramFolder.h"

#include "tests/support/SystemFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <stdexcept>

namespace vtatest {

namespace {
// Reads a seed script from the schema folder and replaces every occurrence of each placeholder, so
// a script naming @STOREHOST@ twice gets the db folder in both places.
QString Seed(const QString& file, const QString& storeHost, const QString& baseUrl) {
    QString sql = ReadText(SchemaDir() + QLatin1Char('/') + file);
    sql.replace(QStringLiteral("@STOREHOST@"), storeHost);
    sql.replace(QStringLiteral("@BASEURL@"), baseUrl);
    return sql;
}
} // namespace

ProgramFolder::ProgramFolder(const QString& baseUrl) {
    CopyProgram(Path());
    const QString dbFolder = File(QStringLiteral("db"));
    // mkpath creates db/ and any missing parent, so the databases below can be written into it.
    QDir().mkpath(dbFolder);
    // Both schemas are created before the seed scripts run, because the seeds insert into the
    // tables these scripts create.
    CreateDatabase(CommonDb(), QStringLiteral("common.sql"));
    CreateDatabase(StoreDb(), QStringLiteral("store.sql"));
    // The store host written into the seeds is the db folder, the same folder the configuration
    // file below gives as Host.
    SystemEnvironment::Exec(CommonDb(), Seed(QStringLiteral("demo-common.sql"), dbFolder, baseUrl));
    SystemEnvironment::Exec(StoreDb(), Seed(QStringLiteral("demo-store.sql"), dbFolder, baseUrl));
    // Any program version runs; a store visit is followed by a pause of one second.
    SystemEnvironment::Exec(
        CommonDb(),
        QStringLiteral("UPDATE vcVersions SET Version = '0.00.01'; UPDATE vcServices SET RunInterval0 = 1"));
    // The service user code matches the SvrCatCode 'TRSVR' that AddStore writes into vcSettings.
    WriteText(Settings(), QStringLiteral("[Service]\nUserCode=TRSVR\nPassword=service-secret\n"
                                         "[Database]\nEngine=SQLite\n"));
    WriteText(Configuration(),
              QStringLiteral("[Common]\nHost=%1\nDBName=common\nUser=sa\nPswd=cmn-e2e-pw\n").arg(dbFolder));
}

// Only a program that is still running is killed, and the 5000 ms limit keeps a stuck process from
// hanging teardown.
ProgramFolder::~ProgramFolder() {
    if (fProgram.state() != QProcess::NotRunning) {
        fProgram.kill();
        fProgram.waitForFinished(5000);
    }
}

QString ProgramFolder::CommonDb() const {
    return File(QStringLiteral("db/common.db"));
}
QString ProgramFolder::StoreDb() const {
    return File(QStringLiteral("db/store.db"));
}
QString ProgramFolder::Settings() const {
    return File(QStringLiteral("vtaTSOSvr.conf"));
}
QString ProgramFolder::Configuration() const {
    return File(QStringLiteral("MSHelp16.cnf"));
}

// where is appended unquoted, so callers pass a complete condition; for example "1 = 1" counts
// every row. toInt gives 0 when the result does not convert.
int ProgramFolder::Triggers(const QString& where) const {
    return SystemEnvironment::Scalar(StoreDb(),
                                     QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig WHERE ") + where)
        .toInt();
}

QString ProgramFolder::AddStore(const QString& branch, const QString& database, const QString& displayName) {
    // QFile::copy fails rather than overwrite an existing file, so adding the same database name
    // twice throws.
    const QString file = File(QStringLiteral("db/%1.db").arg(database));
    if (!QFile::copy(StoreDb(), file)) {
        throw std::runtime_error("cannot copy the store database to " + file.toStdString());
    }
    // Every branch column of every table, as the statements that change it.
    const QString rename = SqlValue(
        file,
        QStringLiteral("SELECT group_concat('UPDATE \"' || m.name || '\" SET \"' || p.name || '\" = ''%1'' "
                       "WHERE \"' || p.name || '\" = ''BR1''', ';') FROM sqlite_master m, "
                       "pragma_table_info(m.name) p WHERE m.type = 'table' AND "
                       "lower(p.name) IN ('branch', 'sourcebranch')")
            .arg(branch));
    // The generated query yields one statement for each table that has a Branch or SourceBranch
    // column in any letter case, joined by ';'. For branch BR2 and a table T this is UPDATE "T"
    // SET "Branch" = 'BR2' WHERE "Branch" = 'BR1', which moves every BR1 row to the new branch.
    RunSql(file, rename);
    // The new vcServices row copies the BR1 row and changes only DefBranch and LocDBDBase, so it
    // keeps the demo store's host and credentials. When no BR1 row exists, that insert adds
    // nothing.
    SystemEnvironment::Exec(
        CommonDb(),
        QStringLiteral(
            "INSERT INTO vcServices (Suite, SvrCatCode, SvrName, DefCO, DefBranch, LocDBHost, "
            "LocDBDBase, LocDBUser, LocDBPswd, LocDBConnector, RunInterval0) SELECT Suite, "
            "SvrCatCode, SvrName, DefCO, '%1', LocDBHost, '%2', LocDBUser, LocDBPswd, LocDBConnector, "
            "RunInterval0 FROM vcServices WHERE DefBranch = 'BR1';"
            "INSERT INTO vcSettings (DefCo, DefBranch, SvrCatCode, DisplayName) VALUES ('CO1', '%1', "
            "'TRSVR', '%3')")
            .arg(branch, database, displayName));
    return file;
}

// The environment is set before the start. adjust runs last, so it can override the offscreen
// setting or put VTATSOSVR_CONF back.
void ProgramFolder::Start(const std::function<void(QProcessEnvironment&)>& adjust) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("VTATSOSVR_CONF"));
    if (adjust) {
        adjust(env);
    }
    fProgram.setProcessEnvironment(env);
    // With the working directory set to the folder, relative paths used by the program resolve
    // inside it.
    fProgram.setWorkingDirectory(Path());
    fProgram.setProcessChannelMode(QProcess::MergedChannels);
    fProgram.setStandardOutputFile(File(QStringLiteral("program-output.txt")));
    fProgram.start(File(QStringLiteral("vtaTSOSvr")), QStringList{});
    // The result of waitForStarted is ignored, so a program that fails to start shows up later as
    // NotRunning in WaitFor.
    fProgram.waitForStarted(10000);
}

// waitForFinished(100) serves as the pause between checks and returns early when the program
// exits, so a timeout of 1000 ms gives about ten checks. After the program has stopped, or after
// the timeout, done() gets one final check, so a condition the program met just before exiting
// still counts.
bool ProgramFolder::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        if (done()) {
            return true;
        }
        if (fProgram.state() == QProcess::NotRunning) {
            return done();
        }
        fProgram.waitForFinished(100);
    }
    return done();
}

// Sending the signal with ::kill, instead of QProcess::terminate, lets the caller choose any
// signal. The result is true only when the program ends within timeoutMs; otherwise it is killed
// and false is returned.
bool ProgramFolder::Terminate(int timeoutMs, int signal) {
    if (const qint64 pid = fProgram.processId(); pid > 0) { // 0 would signal the whole process group
        ::kill(pid_t(pid), signal);
    }
    if (fProgram.waitForFinished(timeoutMs)) {
        return true;
    }
    fProgram.kill();
    fProgram.waitForFinished(5000);
    return false;
}

// Reads the log the program writes under LOGS in its folder.
QString ProgramFolder::Log() const {
    return ReadText(File(QStringLiteral("LOGS/vtaTSOSvr.log")));
}

QString ProgramFolder::Output() const {
    return ReadText(File(QStringLiteral("program-output.txt")));
}

} // namespace vtatest

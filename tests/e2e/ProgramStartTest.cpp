/*
 * Sets up a temporary folder holding a copy of the program, common and store SQLite databases
 * built from schema scripts, and settings and configuration files that hold two passwords, then
 * starts the program offscreen. It polls the service log until both start messages appear or the
 * process ends by itself. It then sends SIGTERM and expects a normal exit with code 0 and exactly
 * one line of output. Last, it scans every file in the folder, except the two it wrote, for either
 * password.
 */
#include "tests/support/SystemFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Exec errors become a test failure here, and each caller wraps the call in
// ASSERT_NO_FATAL_FAILURE so the test stops at the first failed script.
void ExecScript(const QString& dbFile, const QString& sql) {
    ASSERT_NO_THROW(vtatest::SystemEnvironment::Exec(dbFile, sql));
}

// The two passwords differ from each other, so the final byte search tells which one reached a
// file.
const QString kCommonPassword = QStringLiteral("cmn-Pw-e2e-5170");
const QString kServicePassword = QStringLiteral("svc-Pw-e2e-8231");

} // namespace

TEST(ProgramStart, StartsTheServiceAndEndsCleanlyOnSigterm) {
    vtatest::TempFolder dir;
    QString exe;
    ASSERT_NO_THROW(exe = vtatest::CopyProgram(dir.Path()));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner | QFile::ReadOwner);

    const QString dbFolder = dir.File(QStringLiteral("db"));
    QDir().mkpath(dbFolder);
    vtatest::CreateDatabase(dbFolder + QStringLiteral("/common.db"), QStringLiteral("common.sql"));
    vtatest::CreateDatabase(dbFolder + QStringLiteral("/store.db"), QStringLiteral("store.sql"));
    QString seed = vtatest::ReadText(vtatest::SchemaDir() + QStringLiteral("/demo-common.sql"));
    // The placeholder becomes the db folder, so the seeded store row points at the store.db
    // created above.
    seed.replace(QStringLiteral("@STOREHOST@"), dbFolder);
    ASSERT_NO_FATAL_FAILURE(ExecScript(dbFolder + QStringLiteral("/common.db"), seed));
    // Any program version runs against this one.
    ASSERT_NO_FATAL_FAILURE(ExecScript(dbFolder + QStringLiteral("/common.db"),
                                       QStringLiteral("UPDATE vcVersions SET Version = '0.00.01'")));

    const QString settings = dir.File(QStringLiteral("vtaTSOSvr.conf"));
    const QString configuration = dir.File(QStringLiteral("MSHelp16.cnf"));
    vtatest::WriteText(settings, QStringLiteral("[Service]\nUserCode=TRSVR\nPassword=") + kServicePassword +
                                     QStringLiteral("\n\n[Database]\nEngine=SQLite\n"));
    vtatest::WriteText(configuration, QStringLiteral("[Common]\nHost=") + dbFolder +
                                          QStringLiteral("\nDBName=common\nUser=sa\nPswd=") +
                                          kCommonPassword + QStringLiteral("\n"));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen lets the windowed program run without a display, and the expected output line
    // below names this mode.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("VTATSOSVR_CONF"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.Path());
    // Its own output goes into the folder too, so the password check covers it.
    program.setStandardOutputFile(dir.File(QStringLiteral("program-output.txt")));
    // Both streams share one file; stderr opens it in Append mode so it does not truncate what
    // stdout writes.
    program.setStandardErrorFile(dir.File(QStringLiteral("program-output.txt")), QIODevice::Append);
    program.start(exe, QStringList{});
    ASSERT_TRUE(program.waitForStarted(10000));

    const QString logFile = dir.File(QStringLiteral("LOGS/vtaTSOSvr.log"));
    QString log;
    QElapsedTimer waited;
    waited.start();
    // Polls for up to 30 s, and waitForFinished(200) does two jobs: it is the pause between reads
    // and it notices an early exit.
    while (waited.elapsed() < 30000) {
        log = vtatest::ReadText(logFile);
        if (log.contains(QStringLiteral("Press Start to Begin Server")) &&
            log.contains(QStringLiteral("Starting Service...."))) {
            break;
        }
        if (program.waitForFinished(200)) {
            break; // ended by itself: the checks below say why
        }
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Press Start to Begin Server"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Starting Service...."))) << log.toStdString();

    // An ASSERT, because terminating a process that already ended would prove nothing; the
    // program's output is shown instead.
    ASSERT_EQ(program.state(), QProcess::Running)
        << vtatest::ReadText(dir.File("program-output.txt")).toStdString();
    program.terminate(); // SIGTERM: the window closes as from its close box
    // If the program has not ended within 15 s, it is killed so that no process outlives the test,
    // and the test fails.
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished(5000);
        FAIL() << "the program did not end on SIGTERM";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << vtatest::ReadText(dir.File("program-output.txt")).toStdString();
    // An ordinary start says only in which mode it runs: none of Qt's notices reach the output.
    EXPECT_EQ(
        vtatest::ReadText(dir.File("program-output.txt")).toStdString(),
        "Unattended mode (it runs offscreen): no box waits for an answer, error reports go to the service "
        "log, and an error that halts the service ends the program with exit code 4\n");

    // No password of the configuration reached any file the program wrote.
    QDirIterator it(dir.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int checked = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        // These two files hold the passwords on purpose, so they are skipped.
        if (file == settings || file == configuration) {
            continue;
        }
        QFile f(file);
        // Every other file must be readable, so a file that cannot be opened fails the test
        // instead of escaping the check.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray content = f.readAll();
        // The file is read as raw bytes, so each password is searched for in its UTF-8 form.
        EXPECT_FALSE(content.contains(kCommonPassword.toUtf8())) << file.toStdString();
        EXPECT_FALSE(content.contains(kServicePassword.toUtf8())) << file.toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 3); // the log, its stamp and the databases at least
}

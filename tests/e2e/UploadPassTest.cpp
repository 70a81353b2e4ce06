#include "tests/support/Sandbox.h"
#include "tests/support/SystemFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
QString Seed(const QString& file, const QString& storeHost, const QString& baseUrl) {
    QString sql = vtatest::ReadText(vtatest::SchemaDir() + QLatin1Char('/') + file);
    sql.replace(QStringLiteral("@STOREHOST@"), storeHost);
    sql.replace(QStringLiteral("@BASEURL@"), baseUrl);
    return sql;
}
} // namespace

// The real program in a fresh folder serves the demo store: it signs in, posts the pending triggers to
// the sandbox as one batch and marks them, and ends cleanly on SIGTERM.
TEST(UploadPass, ProgramUploadsAndMarksThePendingTriggers) {
    vtatest::SandboxProcess sandbox;
    sandbox.Start();

    vtatest::TempFolder dir;
    const QString exe = dir.File(QStringLiteral("vtaTSOSvr"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VTA_PROGRAM_EXE), exe));
    const QString dbFolder = dir.File(QStringLiteral("db"));
    QDir().mkpath(dbFolder);
    const QString common = dbFolder + QStringLiteral("/common.db");
    const QString store = dbFolder + QStringLiteral("/store.db");
    vtatest::CreateDatabase(common, QStringLiteral("common.sql"));
    vtatest::CreateDatabase(store, QStringLiteral("store.sql"));
    vtatest::SystemEnvironment::Exec(common,
                                     Seed(QStringLiteral("demo-common.sql"), dbFolder, sandbox.BaseURL()));
    vtatest::SystemEnvironment::Exec(store,
                                     Seed(QStringLiteral("demo-store.sql"), dbFolder, sandbox.BaseURL()));
    vtatest::SystemEnvironment::Exec(
        common,
        QStringLiteral("UPDATE vcVersions SET Version = '0.00.01'; UPDATE vcServices SET RunInterval0 = 1"));
    const QString pending =
        vtatest::SystemEnvironment::Scalar(store, QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig "
                                                                 "WHERE Status = '0'"));
    ASSERT_NE(pending, QStringLiteral("0"));

    const QString settings = dir.File(QStringLiteral("vtaTSOSvr.conf"));
    const QString configuration = dir.File(QStringLiteral("MSHelp16.cnf"));
    vtatest::WriteText(settings, QStringLiteral("[Service]\nUserCode=TRSVR\nPassword=service-secret\n"
                                                "[Database]\nEngine=SQLite\n"));
    vtatest::WriteText(
        configuration,
        QStringLiteral("[Common]\nHost=%1\nDBName=common\nUser=sa\nPswd=cmn-e2e-pw\n").arg(dbFolder));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("VTATSOSVR_CONF"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.Path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(dir.File(QStringLiteral("program-output.txt")));
    program.start(exe, QStringList{});
    ASSERT_TRUE(program.waitForStarted(10000));

    QElapsedTimer waited;
    waited.start();
    QString marked;
    while (waited.elapsed() < 40000 && program.state() == QProcess::Running) {
        marked = vtatest::SystemEnvironment::Scalar(store, QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig "
                                                                          "WHERE Status = '9'"));
        if (marked == pending) {
            break;
        }
        program.waitForFinished(250);
    }
    const QString log = vtatest::ReadText(dir.File(QStringLiteral("LOGS/vtaTSOSvr.log")));
    EXPECT_EQ(marked, pending)
        << log.toStdString()
        << vtatest::ReadText(dir.File(QStringLiteral("program-output.txt"))).toStdString();

    program.terminate();
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished(5000);
        FAIL() << "the program did not end on SIGTERM";
    }
    EXPECT_EQ(program.exitCode(), 0)
        << vtatest::ReadText(dir.File(QStringLiteral("program-output.txt"))).toStdString();

    const QStringList bodies = sandbox.RecordedBodies();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].count(QStringLiteral("\"transactionId\"")), pending.toInt());
    EXPECT_EQ(
        vtatest::SystemEnvironment::Scalar(store, QStringLiteral("SELECT MIN(APIRequest) FROM SvrVIPTrig")),
        bodies[0]);
    for (const char* line : {"Connected to Common DB", "------->> Processing Server: 1 of 1",
                             "Successfully Committed JSON Payload to: ", " records processed.",
                             "------->> Processing Server: 1 / 1 ... DONE"}) {
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
    }

    // Neither the common database's password nor the platform password reached a file of the program.
    QDirIterator it(dir.Path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file == settings || file == configuration || file.endsWith(QStringLiteral(".db"))) {
            continue;
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        EXPECT_FALSE(content.contains("cmn-e2e-pw")) << file.toStdString();
        EXPECT_FALSE(content.contains("demo-password")) << file.toStdString();
    }
}

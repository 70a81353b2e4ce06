#include "tests/support/ProgramFolder.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SystemFixture.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

// The real program in a fresh folder serves the demo store: it signs in, posts the pending triggers to
// the sandbox as one batch and marks them, and ends cleanly on SIGTERM.
TEST(UploadPass, ProgramUploadsAndMarksThePendingTriggers) {
    vtatest::SandboxProcess sandbox;
    sandbox.Start();
    vtatest::ProgramFolder dir(sandbox.BaseURL());
    const int pending = dir.Triggers(QStringLiteral("Status = '0'"));
    ASSERT_NE(pending, 0);

    dir.Start();
    const bool marked =
        dir.WaitFor([&] { return dir.Triggers(QStringLiteral("Status = '9'")) == pending; }, 40000);
    EXPECT_TRUE(marked) << dir.Log().toStdString() << dir.Output().toStdString();

    ASSERT_TRUE(dir.Terminate(20000)) << "the program did not end on SIGTERM";
    EXPECT_EQ(dir.Program().exitCode(), 0) << dir.Output().toStdString();

    const QStringList bodies = sandbox.RecordedBodies();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].count(QStringLiteral("\"transactionId\"")), pending);
    EXPECT_EQ(vtatest::SystemEnvironment::Scalar(dir.StoreDb(),
                                                 QStringLiteral("SELECT MIN(APIRequest) FROM SvrVIPTrig")),
              bodies[0]);
    const QString log = dir.Log();
    for (const char* line : {"Connected to Common DB", "------->> Processing Server: 1 of 1",
                             "Successfully Committed JSON Payload to: ", " records processed.",
                             "------->> Processing Server: 1 / 1 ... DONE"}) {
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
    }

    // Neither the common database's password nor the platform password reached a file of the program.
    QDirIterator it(dir.Path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file == dir.Settings() || file == dir.Configuration() || file.endsWith(QStringLiteral(".db"))) {
            continue;
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        EXPECT_FALSE(content.contains("cmn-e2e-pw")) << file.toStdString();
        EXPECT_FALSE(content.contains("demo-password")) << file.toStdString();
    }
}

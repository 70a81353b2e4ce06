// The real program run as an unattended service runs it: offscreen, watched only through its output and
// its exit code.

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Unattended : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_THROW(exe = vtatest::CopyProgram(dir.Path())); }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Starts the program offscreen in its folder; stdout and stderr go to one file.
    void Start(const QString& settingsFile = QString()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("VTATSOSVR_CONF"));
        if (!settingsFile.isEmpty()) {
            env.insert(QStringLiteral("VTATSOSVR_CONF"), settingsFile);
        }
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.Path());
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(OutputFile());
        program.start(exe, QStringList{});
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    QString OutputFile() const { return dir.File(QStringLiteral("program-output.txt")); }
    QString Output() const { return vtatest::ReadText(OutputFile()); }

    vtatest::TempFolder dir;
    QString exe;
    QProcess program;
};

} // namespace

// Without the suite's configuration file the start-up stops at the error dialog. Unattended (offscreen,
// no settings: the defaults hold) nobody can answer it: its report goes to the service log and to stderr,
// and the program ends by itself. With Unattended=no the dialog waits for an operator, its text on stderr
// meanwhile.
TEST_F(Unattended, ErrorDialogThatStopsTheStartUp) {
    const QString where = QLatin1Char('"') + QFileInfo(exe).canonicalPath() + QStringLiteral("/\"");
    {
        SCOPED_TRACE("unattended");
        Start();
        ASSERT_TRUE(program.waitForFinished(10000)) << "the program did not end by itself\n"
                                                    << Output().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1) << Output().toStdString();
        const QString output = Output();
        EXPECT_EQ(output.count(QStringLiteral("Unattended mode (it runs offscreen): ")), 1)
            << output.toStdString();
        const QString report = QStringLiteral("[SERVICE-ERROR] [MAIN000.FormShow] [000-001] ");
        const QString line = output.section(report, 1).section(u'\n', 0, 0);
        EXPECT_TRUE(line.contains(QStringLiteral("MSHelp16.cnf"))) << output.toStdString();
        // The folder where it looked: the executable's, as no settings name another.
        EXPECT_TRUE(line.contains(where)) << line.toStdString();
        EXPECT_TRUE(
            vtatest::ReadText(dir.File(QStringLiteral("LOGS/vtaTSOSvr.log"))).contains(report + line));
        EXPECT_FALSE(output.contains(QStringLiteral("System Error"))) << "the dialog was shown";
    }
    {
        SCOPED_TRACE("Unattended=no");
        const QString settings = dir.File(QStringLiteral("vtaTSOSvr.conf"));
        vtatest::WriteText(settings, QStringLiteral("[Service]\nUnattended=no\n"));
        Start();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && !Output().contains(QStringLiteral("[000-001]")) &&
               !program.waitForFinished(200)) {
        }
        const QString output = Output();
        EXPECT_TRUE(output.contains(QStringLiteral("Attended mode ([Service] Unattended=no): ")))
            << output.toStdString();
        ASSERT_TRUE(output.contains(QStringLiteral("System Error [000-001]: "))) << output.toStdString();
        const QString line =
            output.section(QStringLiteral("System Error [000-001]: "), 1).section(u'\n', 0, 0);
        EXPECT_TRUE(line.contains(where)) << line.toStdString();
        EXPECT_FALSE(program.waitForFinished(1000)) << "the dialog did not wait for its operator";

        program.terminate();
        ASSERT_TRUE(program.waitForFinished(15000)) << "the program did not end on SIGTERM";
        // The start-up stopped: a supervisor tells that from a close after a start.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        QFile::remove(settings);
    }
}

// An MSHelp16.cnf that is there but that the program's user cannot read, or that lies in a folder that
// it cannot enter, stops the start-up as a missing one does, and names the file and the reason. Measured
// before: read as missing, every key took its default and the start-up failed at the connection to the
// common database "". Root reads every file: as root the program runs as nobody, in a folder of nobody's.
TEST_F(Unattended, AnUnreadableConfigurationFileStopsTheStartUp) {
    const struct {
        const char* name;
        const char* folder; // ConfigFolder=; empty: the executable's
        mode_t folderMode;
        mode_t fileMode;
    } cases[] = {
        {"the file at mode 000", "", 0700, 0000},
        {"its folder without search permission", "cfg", 0600, 0600},
    };
    const bool root = ::geteuid() == 0;
    if (root) {
        program.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(vtatest::kNobody) != 0 ||
                ::setuid(vtatest::kNobody) != 0) {
                ::_exit(126);
            }
        });
    }
    const QString exeFolder = QFileInfo(exe).canonicalPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder =
            *c.folder == 0 ? exeFolder : exeFolder + QLatin1Char('/') + QString::fromLatin1(c.folder);
        const QString file = folder + QStringLiteral("/MSHelp16.cnf");
        ASSERT_TRUE(QDir().mkpath(folder));
        vtatest::WriteText(file, QStringLiteral("[Common]\nHost=db\nDBName=common\n"));
        vtatest::WriteText(dir.File(QStringLiteral("vtaTSOSvr.conf")),
                           QStringLiteral("[Service]\nConfigFolder=%1\n").arg(QString::fromLatin1(c.folder)));
        QFile::remove(dir.File(QStringLiteral("LOGS/vtaTSOSvr.log")));
        if (root) {
            std::vector<QString> owned{dir.Path()};
            QDirIterator all(dir.Path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
            while (all.hasNext()) {
                owned.push_back(all.next());
            }
            for (const QString& path : owned) {
                ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0)
                    << path.toStdString();
            }
        }
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);

        Start();
        const bool ended = program.waitForFinished(20000);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0); // readable again, for the checks
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        ASSERT_TRUE(ended) << "the program did not end by itself\n" << Output().toStdString();
        const QString output = Output();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1) << output.toStdString();
        const QString report =
            QStringLiteral("[SERVICE-ERROR] [MAIN000.FormShow] [000-001] This machine is not "
                           "set up to use the Vantora suite: its configuration file \"") +
            file + QStringLiteral("\" cannot be read (Permission denied).");
        EXPECT_EQ(output.split(u'\n').count(report), 1) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("FAILURE: start-up stopped: ") + report))
            << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Failed to connect"))) << output.toStdString();
        EXPECT_TRUE(vtatest::ReadText(dir.File(QStringLiteral("LOGS/vtaTSOSvr.log")))
                        .contains(report + QStringLiteral("\r\n")))
            << vtatest::ReadText(dir.File(QStringLiteral("LOGS/vtaTSOSvr.log"))).toStdString();
        QFile::remove(file);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(Unattended, UnusableSettingsAreRefusedBeforeAnyWindow) {
    // One line on stderr that names the file and what is wrong, exit code 2, and no window.
    const auto expectRefused = [this](const QString& file, const QString& named) {
        ASSERT_TRUE(program.waitForFinished(20000)) << "the program went on with the settings";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 2);
        const QStringList lines = Output().split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << Output().toStdString();
        EXPECT_TRUE(lines[0].contains(file)) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(named)) << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains(QStringLiteral("s3cret"))) << lines[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.File(QStringLiteral("LOGS")))) << "the window opened";
    };
    const struct {
        const char* content;
        const char* named; // key and value as the refusal names them
    } cases[] = {
        {"[Database]\nEngine=SQLite ; the embedded engine\n",
         "[Database] Engine=\"SQLite ; the embedded engine\""},
        {"[Database]\nEngine=Oracle\n", "[Database] Engine=\"Oracle\""},
        {"[Service]\nRunStart=6:00:00\n[Database]\nEngine=SQLite\n", "[Service] RunStart=\"6:00:00\""},
        {"[Service]\nRunEnd=24:00:00\n", "[Service] RunEnd=\"24:00:00\""},
        {"[Service]\nRunEnd=\n", "[Service] RunEnd=\"\""},
        {"[Service]\nUnattended=maybe\n", "[Service] Unattended=\"maybe\""},
        {"[Service]\nRunStart=22:00:00\nRunEnd=06:00:00\n",
         "[Service] RunEnd=\"06:00:00\" lies before RunStart=\"22:00:00\""},
        {"[Database]\nEngnie=SQLite\n", "[Database] Engnie is not a known key"},
        {"[Service]\nPasswrd=s3cret\n", "[Service] Passwrd is not a known key"},
        {"[Service]\nUserCode=TRSVR\n[Service]\nPassword=s3cret\n",
         "line 3: [Service] comes a second time (first on line 1)"},
        {"[Service]\nPassword=s3cret\nPassword=s3cret\n",
         "line 3: [Service] Password comes a second time (first on line 2)"},
        {"[Databse]\nEngine=SQLite\n", "[Databse]"},
        {"[Service]\n; Caf\xE9\nUserCode=TRSVR\n", "line 2 is not valid UTF-8"},
    };
    for (const bool named : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.content) + (named ? " (named by VTATSOSVR_CONF)" : ""));
            const QString settings =
                dir.File(named ? QStringLiteral("other.conf") : QStringLiteral("vtaTSOSvr.conf"));
            vtatest::WriteBytes(settings, QByteArray(c.content));
            Start(named ? settings : QString());
            expectRefused(named ? settings
                                : QFileInfo(exe).canonicalPath() + QStringLiteral("/vtaTSOSvr.conf"),
                          QString::fromUtf8(c.named));
            QFile::remove(settings);
            if (HasFatalFailure()) {
                return;
            }
        }
    }

    SCOPED_TRACE("VTATSOSVR_CONF names a file that is not there");
    const QString missing = dir.File(QStringLiteral("missing.conf"));
    Start(missing);
    expectRefused(missing, QStringLiteral("VTATSOSVR_CONF=\"") + missing + QLatin1Char('"'));
}

// The program as a supervisor and an operator of an unattended machine meet it: signals at any moment, an
// output nobody reads, no display, a server that never answers, a second instance, and its exit codes.

#include "tests/support/ProgramFolder.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SilentServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// No platform listens here; the tests that use it end before any upload.
const QString kNoPlatform = QStringLiteral("http://127.0.0.1:9/rewards/api");

::testing::AssertionResult EndedWith(vtatest::ProgramFolder& dir, int code) {
    QProcess& p = dir.Program();
    if (p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit && p.exitCode() == code) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << (p.state() != QProcess::NotRunning        ? "still running"
               : p.exitStatus() == QProcess::NormalExit ? "exit code " + std::to_string(p.exitCode())
                                                        : "ended by signal " + std::to_string(p.exitCode()))
           << ", not exit code " << code << "; output:\n"
           << dir.Output().toStdString();
}

QByteArray Bytes(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts the folder's program with stdout and stderr on a pipe whose read end is already closed, with the
// signals' default actions (a test runner may ignore SIGPIPE, and an ignored signal stays so across exec).
pid_t StartWithoutReader(const vtatest::ProgramFolder& dir) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    ::close(fds[0]);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("VTATSOSVR_CONF"));
    std::vector<QByteArray> vars;
    for (const QString& key : env.keys()) {
        vars.push_back((key + QLatin1Char('=') + env.value(key)).toLocal8Bit());
    }
    std::vector<char*> envp;
    for (QByteArray& var : vars) {
        envp.push_back(var.data());
    }
    envp.push_back(nullptr);
    QByteArray exe = QFile::encodeName(dir.File(QStringLiteral("vtaTSOSvr")));
    const QByteArray folder = QFile::encodeName(dir.Path());
    char* argv[] = {exe.data(), nullptr};

    const pid_t pid = ::fork();
    if (pid == 0) { // only async-signal-safe calls until exec
        for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) {
            ::signal(signal, SIG_DFL);
        }
        if (::chdir(folder.constData()) == 0 && ::dup2(fds[1], STDOUT_FILENO) >= 0 &&
            ::dup2(fds[1], STDERR_FILENO) >= 0) {
            ::execve(exe.constData(), argv, envp.data());
        }
        ::_exit(127);
    }
    ::close(fds[1]);
    return pid;
}

// A process of StartWithoutReader, killed at the end of the scope when it still runs.
class Spawned {
public:
    explicit Spawned(pid_t pid) : fPid(pid) {}
    ~Spawned() {
        if (fPid > 0 && !fStatus) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t Pid() const { return fPid; }
    // The wait status once it ended within timeoutMs; nothing while it runs.
    std::optional<int> WaitForEnd(int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (!fStatus) {
            int status = 0;
            if (::waitpid(fPid, &status, WNOHANG) == fPid) {
                fStatus = status;
            } else if (waited.elapsed() >= timeoutMs) {
                break;
            } else {
                QThread::msleep(50);
            }
        }
        return fStatus;
    }

private:
    pid_t fPid;
    std::optional<int> fStatus;
};

// True once the process holds SIGTERM back (main's first line has run) or catches it (the program's
// handlers are in place). A sanitizer build sets up its runtime before either.
bool TakesSigterm(qint64 pid) {
    const QString status = vtatest::ReadText(QStringLiteral("/proc/%1/status").arg(pid));
    for (const char* field : {"SigBlk:", "SigCgt:"}) {
        const qsizetype at = status.indexOf(QLatin1String(field));
        bool ok = false;
        const qulonglong mask = status.mid(at + 7).section(u'\n', 0, 0).trimmed().toULongLong(&ok, 16);
        if (at >= 0 && ok && (mask & (1ull << (SIGTERM - 1))) != 0) {
            return true;
        }
    }
    return false;
}

std::string Described(int status) {
    return WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                             : "ended by signal " + std::to_string(WTERMSIG(status));
}

} // namespace

TEST(ServiceProcess, AnOutputThatNobodyReadsNeverEndsTheProgram) {
    vtatest::ProgramFolder dir(kNoPlatform);
    // A wrong service password: the sign-in's box writes its line, on every pass.
    vtatest::WriteText(dir.Settings(), QStringLiteral("[Service]\nUserCode=TRSVR\nPassword=wrong-secret\n"
                                                      "[Database]\nEngine=SQLite\n"));
    Spawned program(StartWithoutReader(dir));
    ASSERT_GT(program.Pid(), 0);
    QElapsedTimer waited;
    waited.start();
    while (!program.WaitForEnd(100) && waited.elapsed() < 30000 &&
           !dir.Log().contains(QStringLiteral("------->> Processing Server: 1 of 1"))) {
    }
    // The sign-in and its box take milliseconds after that line; the program must outlive them.
    std::optional<int> ended = program.WaitForEnd(2000);
    ASSERT_FALSE(ended) << Described(*ended) << "\n" << dir.Log().toStdString();
    ASSERT_TRUE(dir.Log().contains(QStringLiteral("------->> Processing Server: 1 of 1")))
        << dir.Log().toStdString();

    ::kill(program.Pid(), SIGTERM);
    ended = program.WaitForEnd(15000);
    ASSERT_TRUE(ended) << "the program did not end on SIGTERM";
    EXPECT_EQ(Described(*ended), "exit code 0");
}

// From main's first line a termination signal ends the program as the close box does, and one that comes
// before the start-up lets it touch no database. The delays count from that line, which comes after the
// loading of the libraries (a signal during the loading ends the process by its default action).
TEST(ServiceProcess, ASignalRightAfterTheStartEndsItCleanlyBeforeAnyDatabase) {
    vtatest::ProgramFolder dir(kNoPlatform);
    for (int run = 1; run <= 2; ++run) {
        for (const int delayMs : {0, 5, 15}) {
            for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
                SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delayMs) +
                             " ms, run " + std::to_string(run));
                const QByteArray common = Bytes(dir.CommonDb());
                QFile::remove(dir.File(QStringLiteral("LOGS/vtaTSOSvr.log")));
                QElapsedTimer started;
                started.start();
                dir.Start();
                while (!TakesSigterm(dir.Program().processId()) && started.elapsed() < 10000) {
                    QThread::usleep(100);
                }
                started.restart();
                while (started.elapsed() < delayMs) {
                    QThread::usleep(100);
                }
                ASSERT_TRUE(dir.Terminate(15000, signal)) << "the program did not end";
                EXPECT_TRUE(EndedWith(dir, 0));
                EXPECT_EQ(Bytes(dir.CommonDb()), common) << "the common database was written";
                EXPECT_FALSE(dir.Log().contains(QStringLiteral("Connected to Common DB")));
            }
        }
    }
}

TEST(ServiceProcess, SighupEndsARunningServiceAsSigtermDoes) {
    vtatest::SandboxProcess sandbox;
    sandbox.Start();
    vtatest::ProgramFolder dir(sandbox.BaseURL());
    dir.Start();
    ASSERT_TRUE(dir.WaitFor([&] { return dir.Triggers(QStringLiteral("Status = '0'")) == 0; }, 40000))
        << dir.Log().toStdString() << dir.Output().toStdString();
    ASSERT_TRUE(dir.Terminate(20000, SIGHUP)) << "the program did not end on SIGHUP";
    EXPECT_TRUE(EndedWith(dir, 0));
}

// The login waits on a server that never answers; the close ends it within seconds instead of the login's
// time-out.
TEST(ServiceProcess, ACloseEndsALoginThatIsNeverAnswered) {
    const QString driver = vtatest::FreeTdsDriver();
    ASSERT_FALSE(driver.isEmpty()) << "the FreeTDS ODBC driver (tdsodbc) is not installed";
    vtatest::SilentServer server;
    vtatest::ProgramFolder dir(kNoPlatform);
    vtatest::WriteText(dir.Settings(), QStringLiteral("[Service]\nUserCode=TRSVR\nPassword=service-secret\n"
                                                      "[Database]\nEngine=SQLServer\nOdbcDriver=%1\n")
                                           .arg(driver));
    vtatest::WriteText(dir.Configuration(),
                       QStringLiteral("[Common]\nHost=127.0.0.1,%1\nDBName=VTACommon\nUser=sa\nPswd=cmn-pw\n")
                           .arg(server.Port()));
    dir.Start();
    ASSERT_TRUE(dir.WaitFor([&] { return server.Connections() > 0; }, 30000)) << dir.Output().toStdString();
    ASSERT_FALSE(dir.Program().waitForFinished(2000)) << "the login ended by itself\n"
                                                      << dir.Output().toStdString();
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(dir.Terminate(15000)) << "the program did not end within 15 s of SIGTERM";
    EXPECT_LT(closing.elapsed(), 10000);
    EXPECT_TRUE(EndedWith(dir, 0));
}

// Another start of the program of `program`, by hand or by a supervisor: through a link in a folder of
// its own, which holds its output. The program's own folder is the link's target's.
void LinkProgram(const vtatest::ProgramFolder& program, vtatest::ProgramFolder& start) {
    const QString exe = start.File(QStringLiteral("vtaTSOSvr"));
    QFile::remove(exe);
    ASSERT_TRUE(QFile::link(program.File(QStringLiteral("vtaTSOSvr")), exe));
}

// The lock file that a running program holds open.
QString HeldLockFile(vtatest::ProgramFolder& dir) {
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(dir.Program().processId()) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.ends_with(".lock")) {
            return QString::fromStdString(target);
        }
    }
    return QString();
}

ino_t Inode(const QString& file) {
    struct stat info {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : 0;
}

::testing::AssertionResult RefusedAsSecond(vtatest::ProgramFolder& second, vtatest::ProgramFolder& first) {
    if (!second.Program().waitForFinished(20000)) {
        return ::testing::AssertionFailure() << "the second instance went on";
    }
    if (auto ended = EndedWith(second, 3); !ended) {
        return ended;
    }
    // The platform's own notes aside, one line says why.
    const QStringList lines = second.Output().split(u'\n').filter(QStringLiteral("Another instance"));
    const QString expected =
        QStringLiteral("Another instance (process %1) already serves the common database ")
            .arg(first.Program().processId());
    if (lines.size() != 1 || !lines[0].startsWith(expected)) {
        return ::testing::AssertionFailure() << "not one line \"" << expected.toStdString() << "...\":\n"
                                             << second.Output().toStdString();
    }
    return ::testing::AssertionSuccess();
}

TEST(ServiceProcess, ASecondInstanceForTheSameCommonDatabaseEndsAtOnce) {
    vtatest::SandboxProcess sandbox;
    sandbox.Start();
    vtatest::ProgramFolder first(sandbox.BaseURL());
    const int pending = first.Triggers(QStringLiteral("Status = '0'"));
    ASSERT_GT(pending, 0);
    first.Start();
    ASSERT_TRUE(
        first.WaitFor([&] { return first.Triggers(QStringLiteral("Status = '9'")) == pending; }, 40000))
        << first.Log().toStdString() << first.Output().toStdString();

    // Starts of the same program whose configurations name the first's common database: by the same
    // absolute folder, through a symbolic link to it, and relative to the program's folder.
    const QString dbFolder = QFileInfo(first.CommonDb()).absolutePath();
    const QString configuration = vtatest::ReadText(first.Configuration());
    const QByteArray common = Bytes(first.CommonDb());
    for (const char* spelling : {"the same folder", "a link", "a relative folder"}) {
        SCOPED_TRACE(spelling);
        vtatest::ProgramFolder second(sandbox.BaseURL());
        LinkProgram(first, second);
        QString host = dbFolder;
        if (spelling == std::string("a link")) {
            host = second.File(QStringLiteral("linked-db"));
            ASSERT_TRUE(QFile::link(dbFolder, host));
        } else if (spelling == std::string("a relative folder")) {
            host = QDir(first.Path()).relativeFilePath(dbFolder);
        }
        QString named = configuration;
        named.replace(QStringLiteral("Host=") + dbFolder, QStringLiteral("Host=") + host);
        ASSERT_TRUE(named.contains(QStringLiteral("Host=") + host + QLatin1Char('\n')));
        vtatest::WriteText(second.Configuration(), named);
        vtatest::WriteText(second.Settings(),
                           QStringLiteral("[Service]\nUserCode=TRSVR\nPassword=service-secret\n"
                                          "ConfigFolder=%1\n[Database]\nEngine=SQLite\n")
                               .arg(second.Path()));
        second.Start([&](QProcessEnvironment& env) {
            env.insert(QStringLiteral("VTATSOSVR_CONF"), second.Settings());
        });
        EXPECT_TRUE(RefusedAsSecond(second, first));
        EXPECT_EQ(Bytes(first.CommonDb()), common);
    }

    ASSERT_TRUE(first.Terminate(20000));
    EXPECT_TRUE(EndedWith(first, 0));
    EXPECT_EQ(first.Log().count(QStringLiteral("Connected to Common DB")), 1);
    const QStringList bodies = sandbox.RecordedBodies();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].count(QStringLiteral("\"transactionId\"")), pending);
}

// What lies in a folder and under it, by path relative to it.
QString Tree(const QString& folder) {
    QStringList paths;
    QDirIterator all(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) {
        paths << QDir(folder).relativeFilePath(all.next());
    }
    paths.sort();
    return paths.join(u'\n');
}

// Copies of the program started half a second apart for one common database, from two folders and from
// one: the second is refused with its one line and touches nothing of the first's, which sends every
// document once. A refused start once wrote "Closing the service: its window was closed" into the running
// instance's log, and a copy in another folder had a lock of its own and sent every document again.
TEST(ServiceProcess, CopiesStartedHalfASecondApartServeOneCommonDatabaseOnce) {
    for (const bool sameFolder : {false, true}) {
        SCOPED_TRACE(sameFolder ? "from one folder" : "from two folders");
        vtatest::SandboxProcess sandbox;
        sandbox.Start();
        vtatest::ProgramFolder first(sandbox.BaseURL());
        vtatest::ProgramFolder second(sandbox.BaseURL());
        if (sameFolder) {
            LinkProgram(first, second); // its program's folder, settings and log are the first's
        } else {
            // A copy of the installation of its own, whose configuration names the first's database.
            vtatest::WriteText(second.Configuration(), vtatest::ReadText(first.Configuration()));
        }
        const QString secondBefore = Tree(second.Path());
        const int pending = first.Triggers(QStringLiteral("Status = '0'"));
        ASSERT_GT(pending, 0);

        first.Start();
        QThread::msleep(500);
        second.Start();
        EXPECT_TRUE(RefusedAsSecond(second, first));
        const QStringList said = second.Output().split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(
            said.filter(QRegularExpression(QStringLiteral("^(?!Unattended mode |QStandardPaths: )"))).size(),
            1)
            << second.Output().toStdString();
        QStringList secondAfter = Tree(second.Path()).split(u'\n');
        secondAfter.removeOne(QStringLiteral("program-output.txt"));
        EXPECT_EQ(secondAfter.join(u'\n'), secondBefore)
            << "the refused start made something in its own folder";

        ASSERT_TRUE(
            first.WaitFor([&] { return first.Triggers(QStringLiteral("Status = '9'")) == pending; }, 40000))
            << first.Log().toStdString() << first.Output().toStdString();
        // Once more while the first runs on, with nothing of its own in flight: not a file comes or goes.
        const QString firstBefore = Tree(first.Path());
        second.Start();
        EXPECT_TRUE(RefusedAsSecond(second, first));
        EXPECT_EQ(Tree(first.Path()), firstBefore);
        if (sameFolder) {
            // Settings refused come before the lock, and write nothing either.
            vtatest::WriteText(second.File(QStringLiteral("refused.conf")),
                               QStringLiteral("[Service]\nRunEnd=\n"));
            second.Start([&](QProcessEnvironment& env) {
                env.insert(QStringLiteral("VTATSOSVR_CONF"), second.File(QStringLiteral("refused.conf")));
            });
            ASSERT_TRUE(second.Program().waitForFinished(20000));
            EXPECT_TRUE(EndedWith(second, 2));
            EXPECT_EQ(Tree(first.Path()), firstBefore);
        }

        ASSERT_TRUE(first.Terminate(20000));
        EXPECT_TRUE(EndedWith(first, 0));
        const QString log = first.Log();
        EXPECT_EQ(log.count(QStringLiteral("Closing the service")), 1) << log.toStdString();
        EXPECT_TRUE(log.endsWith(QStringLiteral("]  Closing the service: SIGTERM received\r\n")))
            << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Connected to Common DB")), 1);
        int sent = 0;
        for (const QString& body : sandbox.RecordedBodies()) {
            sent += body.count(QStringLiteral("\"transactionId\""));
        }
        EXPECT_EQ(sent, pending) << "a document was sent twice, or not at all";
    }
}

// A start by hand holds the lock; the supervisor's start is refused, and the supervisor removes the
// folders it made for that start (the README's unit: RuntimeDirectory=) before it starts it again. The
// lock lies beside the common database, in none of those, and the next start is refused as well.
TEST(ServiceProcess, WhatTheSupervisorRemovesBetweenStartsLetsNoSecondInstanceIn) {
    vtatest::SandboxProcess sandbox;
    sandbox.Start();
    vtatest::ProgramFolder byHand(sandbox.BaseURL());
    byHand.Start();
    ASSERT_TRUE(byHand.WaitFor(
        [&] { return byHand.Log().contains(QStringLiteral("Connected to Common DB")); }, 30000))
        << byHand.Output().toStdString();
    const QString lock = HeldLockFile(byHand);
    ASSERT_EQ(lock, QFileInfo(byHand.CommonDb()).canonicalPath() +
                        QStringLiteral("/vtaTSOSvr-lock/common.db.lock"));
    const ino_t inode = Inode(lock);

    const QString readme =
        vtatest::ReadText(QDir(vtatest::SchemaDir()).absoluteFilePath(QStringLiteral("../../README.md")));
    const QStringList units = readme.split(u'\n').filter(QStringLiteral("    RuntimeDirectory="));
    ASSERT_EQ(units.size(), 1);
    for (const QString& made : units[0].section(u'=', 1).split(u' ', Qt::SkipEmptyParts)) {
        EXPECT_FALSE(lock.startsWith(QStringLiteral("/run/") + made + QLatin1Char('/')))
            << made.toStdString();
    }

    vtatest::ProgramFolder unit(sandbox.BaseURL());
    LinkProgram(byHand, unit);
    const QString runtime = unit.File(QStringLiteral("run/vtaTSOSvr"));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(QDir().mkpath(runtime));
        unit.Start([&](QProcessEnvironment& env) { env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime); });
        EXPECT_TRUE(RefusedAsSecond(unit, byHand));
        ASSERT_TRUE(QDir(runtime).removeRecursively()); // as the unit stops
    }
    EXPECT_EQ(Inode(lock), inode);
    EXPECT_EQ(HeldLockFile(byHand), lock);
    ASSERT_TRUE(byHand.Terminate(20000));
    EXPECT_TRUE(EndedWith(byHand, 0));
}

// A start by hand as root in the folder of the service's user (here nobody) leaves that user a lock it
// can take, and the two exclude each other in either order.
TEST(ServiceProcess, AStartAsRootAndOneAsTheServiceUserExcludeEachOther) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to be another user";
    }
    vtatest::SandboxProcess sandbox;
    sandbox.Start();
    vtatest::ProgramFolder root(sandbox.BaseURL());
    // The folder as the service's user has it after its first start.
    for (const char* name : {"TEMP", "SQL", "LOGS", "PDF", "Upgrades", "Session"}) {
        ASSERT_TRUE(QDir().mkdir(root.File(QString::fromLatin1(name))));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(root.Path()).constData(), 0755), 0);
    ASSERT_NO_THROW(vtatest::GiveToNobody(root.Path()));
    vtatest::ProgramFolder service(sandbox.BaseURL());
    LinkProgram(root, service);
    ASSERT_EQ(::chown(QFile::encodeName(service.Path()).constData(), 65534, 65534), 0);
    // Qt would make one in /tmp otherwise.
    const QString runtime = service.File(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkdir(runtime));
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const auto asService = [&] {
        service.Program().setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(126);
            }
        });
        service.Start(
            [&](QProcessEnvironment& env) { env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime); });
    };

    root.Start();
    ASSERT_TRUE(root.WaitFor([&] { return !HeldLockFile(root).isEmpty(); }, 30000))
        << root.Output().toStdString();
    const QString lock = HeldLockFile(root);
    asService();
    EXPECT_TRUE(RefusedAsSecond(service, root));
    ASSERT_TRUE(root.Terminate(20000));
    EXPECT_TRUE(EndedWith(root, 0));

    asService();
    ASSERT_TRUE(service.WaitFor([&] { return HeldLockFile(service) == lock; }, 30000))
        << service.Output().toStdString();
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1").arg(service.Program().processId())).ownerId(), 65534u);
    root.Start();
    EXPECT_TRUE(RefusedAsSecond(root, service));
    ASSERT_TRUE(service.Terminate(20000));
    EXPECT_TRUE(EndedWith(service, 0));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
}

// No display, or one that cannot be reached: the program runs offscreen, unattended, and serves its store.
// Measured before: DISPLAY naming nothing ended it in Qt's abort.
TEST(ServiceProcess, WithoutADisplayItRunsOffscreen) {
    const struct {
        const char* name;
        const char* display; // nullptr: none
        const char* said;
    } cases[] = {
        {"no display", nullptr,
         "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the program runs "
         "offscreen"},
        {"a display that nothing serves", ":99",
         "The display \":99\" cannot be reached: the program runs "
         "offscreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.display != nullptr && QFile::exists(QStringLiteral("/tmp/.X11-unix/X99"))) {
            GTEST_SKIP() << "a display :99 exists on this machine";
        }
        vtatest::SandboxProcess sandbox;
        sandbox.Start();
        vtatest::ProgramFolder dir(sandbox.BaseURL());
        dir.Start([&c](QProcessEnvironment& env) {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
                env.remove(QString::fromLatin1(name));
            }
            if (c.display != nullptr) {
                env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
            }
        });
        ASSERT_TRUE(dir.WaitFor([&] { return dir.Triggers(QStringLiteral("Status = '0'")) == 0; }, 40000))
            << dir.Log().toStdString() << dir.Output().toStdString();
        EXPECT_EQ(dir.Triggers(QStringLiteral("Status <> '9'")), 0);
        const QString output = dir.Output();
        EXPECT_EQ(output.count(QStringLiteral("the program runs offscreen")), 1) << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.said))) << output.toStdString();
        EXPECT_EQ(output.count(QStringLiteral("Unattended mode (it runs offscreen): ")), 1)
            << output.toStdString();
        ASSERT_TRUE(dir.Terminate(20000));
        EXPECT_TRUE(EndedWith(dir, 0));
    }
}

// A display that takes the connection and never answers holds the display connect; a close ends it within
// seconds all the same.
TEST(ServiceProcess, ACloseEndsADisplayConnectThatIsNeverAnswered) {
    vtatest::SilentServer server; // an X server at 127.0.0.1:<port - 6000>
    ASSERT_GT(server.Port(), 6000);
    vtatest::ProgramFolder dir(kNoPlatform);
    dir.Start([&server](QProcessEnvironment& env) {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral("127.0.0.1:%1").arg(server.Port() - 6000));
    });
    ASSERT_TRUE(dir.WaitFor([&] { return server.Connections() > 0; }, 30000)) << dir.Output().toStdString();
    ASSERT_FALSE(dir.Program().waitForFinished(1000)) << dir.Output().toStdString();
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(dir.Terminate(15000)) << "the program did not end within 15 s of SIGTERM";
    EXPECT_LT(closing.elapsed(), 10000);
    EXPECT_TRUE(EndedWith(dir, 0));
    EXPECT_FALSE(QFile::exists(dir.File(QStringLiteral("LOGS")))) << "the window opened";
}

// A start-up that stopped at a failure says so in its exit code; unattended, it ends by itself within
// seconds, after the error box's line. Measured before: the box held the program until a SIGTERM. A common
// database that is not there has no lock to take: its connect says why, and nothing is made beside it.
TEST(ServiceProcess, ACommonDatabaseThatCannotBeOpenedEndsWithExitCodeOne) {
    const QString driver = vtatest::FreeTdsDriver();
    ASSERT_FALSE(driver.isEmpty()) << "the FreeTDS ODBC driver (tdsodbc) is not installed";
    const auto replaced = [](const char* from, const QString& to) {
        return [from, to](vtatest::ProgramFolder& dir) {
            QString configuration = vtatest::ReadText(dir.Configuration());
            configuration.replace(QString::fromLatin1(from), to);
            vtatest::WriteText(dir.Configuration(), configuration);
        };
    };
    const struct {
        const char* name;
        std::function<void(vtatest::ProgramFolder&)> arrange;
        const char* said;
    } cases[] = {
        {"no such file", replaced("DBName=common", QStringLiteral("DBName=missing")),
         "Failed to connect to database [missing]"},
        {"no such folder", replaced("Host=", QStringLiteral("Host=/nonexistent")),
         "Failed to connect to database [common]"},
        // Nothing listens on the discard port: the lock's own login fails as the connect's does.
        {"a server that cannot be reached",
         [&](vtatest::ProgramFolder& dir) {
             vtatest::WriteText(dir.Settings(),
                                QStringLiteral("[Service]\nUserCode=TRSVR\nPassword=service-secret\n"
                                               "[Database]\nEngine=SQLServer\nOdbcDriver=%1\n")
                                    .arg(driver));
             vtatest::WriteText(dir.Configuration(), QStringLiteral("[Common]\nHost=127.0.0.1,9\nDBName="
                                                                    "VTACommon\nUser=sa\nPswd=cmn-pw\n"));
         },
         "Failed to connect to database [VTACommon]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vtatest::ProgramFolder dir(kNoPlatform);
        c.arrange(dir);
        QElapsedTimer started;
        started.start();
        dir.Start();
        ASSERT_TRUE(dir.Program().waitForFinished(10000)) << "the program did not end by itself\n"
                                                          << dir.Output().toStdString();
        EXPECT_LT(started.elapsed(), 10000);
        EXPECT_TRUE(EndedWith(dir, 1));
        EXPECT_TRUE(dir.Output().contains(QString::fromLatin1(c.said))) << dir.Output().toStdString();
        EXPECT_FALSE(Tree(dir.Path()).contains(QStringLiteral("lock"))) << dir.Output().toStdString();
    }
}

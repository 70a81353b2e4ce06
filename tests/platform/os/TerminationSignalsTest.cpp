#include "platform/os/TerminationSignals.h"
#include "platform/os/CloseGrace.h"
#include "platform/os/CloseWatch.h"
#include "platform/ui/Application.h"

#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool SignalPipeReadable() {
    pollfd p{os::TerminationSignalFd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

class TerminationSignals : public ::testing::Test {
protected:
    void SetUp() override {
        // The close watch ends the process from a thread: a child of its own, not a fork of this one.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(os::WatchTerminationSignals());
        // A death test's child runs this again in a process of its own: the variable names the parent's file.
        if (!qEnvironmentVariableIsSet(kWatchOutput)) {
            qputenv(kWatchOutput, QFile::encodeName(dir.File(QStringLiteral("stderr.txt"))));
            ownsWatchOutput = true;
        }
        watchOutput = qEnvironmentVariable(kWatchOutput);
    }
    void TearDown() override {
        os::TakeTerminationSignals();
        os::ForgetCloseRequest();
        if (ownsWatchOutput) {
            qunsetenv(kWatchOutput);
        }
    }

    // What the close watch of a death test's child wrote, its times masked.
    QStringList WatchLines() const {
        QString text = vtatest::ReadText(watchOutput);
        text.replace(QRegularExpression(QStringLiteral("within [0-9]+ ms")), QStringLiteral("within N ms"));
        return text.split(u'\n', Qt::SkipEmptyParts);
    }

    static constexpr const char* kWatchOutput = "VTA_TEST_WATCH_OUTPUT";
    vtatest::TempFolder dir;
    QString watchOutput;
    bool ownsWatchOutput = false;
};

const QString kForcedClose =
    QStringLiteral("The close was not carried out within N ms: the program ends without waiting any longer.");

// The child's own stderr carries the platform's start-up noise too; the watch's lines go to a file.
void StderrTo(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

// Ends only by the close watch: a statement that returned would fail the death test.
[[noreturn]] void HangOn() {
    for (;;) {
        QThread::msleep(1000);
    }
}

} // namespace

TEST_F(TerminationSignals, EachSignalIsNotedAndWakesThePipeInsteadOfEndingTheProcess) {
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        EXPECT_FALSE(os::CloseRequested());
        EXPECT_FALSE(SignalPipeReadable());
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(os::CloseRequested());
        EXPECT_GE(os::MsSinceCloseRequested(), 0);
        EXPECT_TRUE(SignalPipeReadable());
        EXPECT_TRUE(os::TakeTerminationSignals());
        EXPECT_FALSE(SignalPipeReadable());
        os::ForgetCloseRequest();
    }
}

TEST_F(TerminationSignals, TheFirstRequestDatesTheClose) {
    vtatest::ManualClock clock;
    EXPECT_EQ(os::MsSinceCloseRequested(), -1);
    ASSERT_EQ(::raise(SIGTERM), 0);
    clock.Advance(120);
    os::RequestClose();
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_EQ(os::MsSinceCloseRequested(), 120);
}

TEST_F(TerminationSignals, ASignalEndsAPauseAtOnce) {
    std::thread sender([] {
        QThread::msleep(100);
        ::kill(::getpid(), SIGTERM);
    });
    QElapsedTimer slept;
    slept.start();
    EXPECT_TRUE(os::SleepUnlessTerminated(30000));
    sender.join();
    EXPECT_LT(slept.elapsed(), 5000);
    EXPECT_TRUE(os::CloseRequested());
    // The signal stays for the event loop to take, and a pause after it does not wait either.
    EXPECT_TRUE(SignalPipeReadable());
    EXPECT_TRUE(os::SleepUnlessTerminated(30000));
}

TEST_F(TerminationSignals, AWriteToAPipeWithoutReaderFailsAndTheProcessLives) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

TEST_F(TerminationSignals, WorkMayGoOnUntilACloseOrWhileItsGraceLasts) {
    EXPECT_TRUE(os::CloseGrace::MayGoOn()); // no close
    {
        const os::CloseGrace grace(0);
        EXPECT_TRUE(os::CloseGrace::MayGoOn()); // a grace does not stop work before a close
    }
    os::RequestClose();
    EXPECT_FALSE(os::CloseGrace::MayGoOn()); // a close outside any grace
    {
        const os::CloseGrace outer(60000);
        EXPECT_TRUE(os::CloseGrace::MayGoOn());
        {
            const os::CloseGrace inner(0); // the innermost rules, even when shorter
            EXPECT_FALSE(os::CloseGrace::MayGoOn());
        }
        EXPECT_TRUE(os::CloseGrace::MayGoOn());
    }
    EXPECT_FALSE(os::CloseGrace::MayGoOn());

    os::ForgetCloseRequest();
    vtatest::ManualClock clock;
    const os::CloseGrace shortGrace(100);
    os::RequestClose();
    EXPECT_TRUE(os::CloseGrace::MayGoOn());
    clock.Advance(99);
    EXPECT_TRUE(os::CloseGrace::MayGoOn());
    clock.Advance(2);
    EXPECT_FALSE(os::CloseGrace::MayGoOn()); // its time ran out
}

TEST_F(TerminationSignals, TheCloseWatchLeavesAProgramWithoutACloseAlone) {
    EXPECT_EXIT(
        {
            os::StartCloseWatch(50, 7);
            QThread::msleep(500);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TerminationSignals, TheCloseWatchEndsAProgramThatDoesNotEndSoonAfterTheClose) {
    QElapsedTimer ended;
    ended.start();
    EXPECT_EXIT(
        {
            StderrTo(watchOutput);
            os::StartCloseWatch(300, 7);
            ::raise(SIGTERM);
            HangOn();
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_GE(ended.elapsed(), 300);
    EXPECT_LT(ended.elapsed(), 8000);
    EXPECT_EQ(WatchLines(), QStringList{kForcedClose});
}

TEST_F(TerminationSignals, TheCloseWatchWaitsForTheGraceAndNamesWhatItLeavesUndone) {
    QElapsedTimer ended;
    ended.start();
    EXPECT_EXIT(
        {
            StderrTo(watchOutput);
            os::StartCloseWatch(300, 5);
            const os::CloseGrace outer(1500, QStringLiteral("outer work left undone"));
            const os::CloseGrace inner(1500, QStringLiteral("inner work left undone"));
            const os::CloseGrace unnamed(1500);
            os::RequestClose();
            HangOn();
        },
        ::testing::ExitedWithCode(5), "");
    EXPECT_GE(ended.elapsed(), 1800);
    EXPECT_LT(ended.elapsed(), 10000);
    EXPECT_EQ(WatchLines(), (QStringList{QStringLiteral("inner work left undone"),
                                         QStringLiteral("outer work left undone"), kForcedClose}));
}

TEST_F(TerminationSignals, AGraceThatEndsLeavesThePromptTimeFromItsEnd) {
    QElapsedTimer ended;
    ended.start();
    EXPECT_EXIT(
        {
            StderrTo(watchOutput);
            os::StartCloseWatch(300, 6);
            {
                const os::CloseGrace grace(20000, QStringLiteral("finished in time"));
                os::RequestClose();
                QThread::msleep(700);
            }
            HangOn();
        },
        ::testing::ExitedWithCode(6), "");
    EXPECT_GE(ended.elapsed(), 1000);
    EXPECT_LT(ended.elapsed(), 10000); // not the grace's 20 s
    EXPECT_EQ(WatchLines(), QStringList{kForcedClose});
}

TEST_F(TerminationSignals, TheCloseWatchEndsWithTheExitCodeThatStands) {
    EXPECT_EXIT(
        {
            StderrTo(watchOutput);
            ui::Application::SetExitCode(1); // a start-up that stopped
            os::StartCloseWatch(100, 0);
            os::RequestClose();
            HangOn();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(WatchLines(), QStringList{kForcedClose});
}

// Without pipes nothing would take a signal: the three keep their default actions and are let through, and
// the pipe made before the one that failed is given back. Ends by SIGTERM, or with a code that says what
// went wrong.
[[noreturn]] void WatchWithRoomForOnePipeThenRaiseSigterm() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    const rlimit limit{256, 256};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ::_exit(10);
    }
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        taken.push_back(fd);
    }
    for (int i = 0; i < 2 && !taken.empty(); ++i) {
        ::close(taken.back());
        taken.pop_back();
    }
    if (os::WatchTerminationSignals()) {
        ::_exit(1);
    }
    if (::open("/dev/null", O_RDONLY) < 0 || ::open("/dev/null", O_RDONLY) < 0) {
        ::_exit(2); // the first pipe is still open
    }
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    struct sigaction action {};
    sigaction(SIGTERM, nullptr, &action);
    if (sigismember(&now, SIGTERM) || action.sa_handler != SIG_DFL) {
        ::_exit(3);
    }
    ::raise(SIGTERM);
    ::_exit(4);
}

TEST(SignalPipe, WithoutPipesTheSignalsEndTheProcessByTheirDefaultAction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a process in which no watch was installed yet
    EXPECT_EXIT(WatchWithRoomForOnePipeThenRaiseSigterm(), ::testing::KilledBySignal(SIGTERM), "");
}

#include "platform/os/InstanceLock.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class InstanceLock : public ::testing::Test {
protected:
    std::unique_ptr<os::InstanceLock> Lock(const QString& key) {
        return std::make_unique<os::InstanceLock>(QStringLiteral("vtaTSOSvr"), key, Folder());
    }
    QString Folder() const { return QDir(folder.Path()).absolutePath(); }

    // The file that the lock of common uses, not there yet.
    QString LockFile() const {
        const QString name = os::InstanceLock(QStringLiteral("vtaTSOSvr"), common, Folder()).FileName();
        QFile::remove(name);
        return name;
    }

    vtatest::TempFolder folder;
    const QString common = QStringLiteral("/srv/vantora/db/common.db");
};

// A child that holds the lock file's flock without writing into it, as a run that has just taken it;
// killed at the end of the scope.
class FlockHolder {
public:
    explicit FlockHolder(const QString& file) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        fPid = ::fork();
        if (fPid == 0) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR);
            const char state = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'H' : 'F';
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &state, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char state = 0;
        fHeld = fPid > 0 && ::read(ready[0], &state, 1) == 1 && state == 'H';
        ::close(ready[0]);
    }
    ~FlockHolder() {
        if (fPid > 0) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
    }
    FlockHolder(const FlockHolder&) = delete;
    FlockHolder& operator=(const FlockHolder&) = delete;
    pid_t Pid() const { return fPid; }
    bool Held() const { return fHeld; }

private:
    pid_t fPid = -1;
    bool fHeld = false;
};

} // namespace

TEST_F(InstanceLock, OneHolderPerKeyUntilItIsGone) {
    auto first = Lock(common);
    ASSERT_TRUE(first->Held()) << first->Error().toStdString();
    EXPECT_FALSE(first->HeldByAnother());
    const QFileInfo file(first->FileName());
    EXPECT_EQ(file.absolutePath(), Folder());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^vtaTSOSvr-[0-9a-f]{16}\\.lock$"))
                    .match(file.fileName())
                    .hasMatch())
        << file.fileName().toStdString();

    // flock locks belong to the open file, so a second lock of this same process is refused too.
    const auto second = Lock(common);
    EXPECT_FALSE(second->Held());
    EXPECT_TRUE(second->HeldByAnother());
    EXPECT_EQ(second->HolderPid(), qint64(::getpid()));
    EXPECT_TRUE(second->Error().isEmpty());

    const auto other = Lock(QStringLiteral("/srv/vantora/db/other.db"));
    EXPECT_TRUE(other->Held());
    EXPECT_NE(other->FileName(), first->FileName());

    first.reset();
    const auto after = Lock(common);
    EXPECT_TRUE(after->Held());
    EXPECT_EQ(after->FileName(), second->FileName());
}

TEST_F(InstanceLock, ALockOfAnotherProcessNamesItsProcessAndGoesWithIt) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const os::InstanceLock held(QStringLiteral("vtaTSOSvr"), common, Folder());
        const char state = held.Held() ? 'H' : 'F';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &state, 1);
        ::pause(); // until killed: the system lets go of the lock
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(state, 'H');

    const auto seen = Lock(common);
    EXPECT_TRUE(seen->HeldByAnother());
    EXPECT_EQ(seen->HolderPid(), qint64(child));

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto after = Lock(common);
    EXPECT_TRUE(after->Held());
    // The holder's pid in the file is this process's now.
    const auto again = Lock(common);
    EXPECT_EQ(again->HolderPid(), qint64(::getpid()));
}

// The pid that the file holds may be a dead run's, or the one a run that has just taken the lock has not
// yet replaced: the holder is named as the system knows it.
TEST_F(InstanceLock, TheHolderIsNamedAsTheSystemKnowsItNotAsTheFileSays) {
    const QString file = LockFile();
    vtatest::WriteText(file, QStringLiteral("424242\n"));
    const FlockHolder holder(file);
    ASSERT_TRUE(holder.Held());
    const auto seen = Lock(common);
    EXPECT_TRUE(seen->HeldByAnother());
    EXPECT_EQ(seen->HolderPid(), qint64(holder.Pid()));
}

// Nothing planted in the lock's place is followed, opened as a file, written or held: the start is refused
// with the reason, and what was planted stays as it was.
TEST_F(InstanceLock, WhatItDidNotMakeIsNeitherFollowedNorWrittenNorHeld) {
    const QString file = LockFile();
    const QString target = folder.File(QStringLiteral("precious.txt"));
    const QByteArray precious = "precious\n";
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<bool()> plant;
        const char* why;
        bool needsRoot;
    } cases[] = {
        {"a symbolic link to another file", [&] { return QFile::link(target, file); }, "is a symbolic link",
         false},
        {"a dangling symbolic link",
         [&] { return QFile::link(folder.File(QStringLiteral("nowhere")), file); }, "is a symbolic link",
         false},
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(file).constData(), 0666) == 0; },
         "is not a regular file", false},
        {"a folder", [&] { return QDir().mkdir(file); }, "is not a regular file", false},
        {"a file of another user",
         [&] {
             vtatest::WriteBytes(file, precious);
             return ::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0;
         },
         "belongs to user", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            continue; // only root can give a file away
        }
        vtatest::WriteBytes(target, precious);
        ASSERT_TRUE(c.plant());
        const auto lock = Lock(common);
        EXPECT_FALSE(lock->Held());
        EXPECT_FALSE(lock->HeldByAnother());
        EXPECT_TRUE(lock->Error().contains(QStringLiteral(" ") + QString::fromLatin1(c.why)))
            << lock->Error().toStdString();
        EXPECT_TRUE(lock->Error().contains(file)) << lock->Error().toStdString();
        EXPECT_EQ(vtatest::ReadText(target).toUtf8(), precious);
        const QFileInfo planted(file);
        if (planted.isFile() && !planted.isSymLink()) {
            EXPECT_EQ(vtatest::ReadText(file).toUtf8(), precious);
        }
        QFile::remove(file);
        QDir().rmdir(file);
    }
}

TEST_F(InstanceLock, AFolderThatOthersMayWriteOrThatIsNotOneIsRefused) {
    const QString shared = folder.File(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString linked = folder.File(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(Folder(), linked));
    const struct {
        QString folder;
        const char* why;
    } cases[] = {
        {shared, "may be written by others"},
        {linked, "is not a folder"},
        {folder.File(QStringLiteral("missing")), "cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const os::InstanceLock lock(QStringLiteral("vtaTSOSvr"), common, c.folder);
        EXPECT_FALSE(lock.Held());
        EXPECT_FALSE(lock.HeldByAnother());
        EXPECT_TRUE(lock.Error().contains(QString::fromLatin1(c.why))) << lock.Error().toStdString();
        EXPECT_TRUE(lock.Error().contains(c.folder)) << lock.Error().toStdString();
    }
    EXPECT_TRUE(QDir(shared).isEmpty());
}

// Without a folder named, the lock lies in a folder of the program's own in the machine's lock folder,
// made for this user alone, and its file is this user's alone.
TEST(InstanceLockFolder, TheDefaultFolderIsMadeForThisUserAlone) {
    const QString name = QStringLiteral("vtaTSOSvrTest%1").arg(::getpid());
    const QString made = os::InstanceLock::DefaultFolder(name);
    EXPECT_EQ(made, QStringLiteral("/run/lock/") + name);
    {
        const os::InstanceLock lock(name, QStringLiteral("key"));
        ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
        EXPECT_EQ(QFileInfo(lock.FileName()).absolutePath(), made);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        ASSERT_EQ(::stat(QFile::encodeName(lock.FileName()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u);
        QFile::remove(lock.FileName());
    }
    QDir().rmdir(made);
}

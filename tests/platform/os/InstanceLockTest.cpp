#include "platform/os/InstanceLock.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

class InstanceLock : public ::testing::Test {
protected:
    std::unique_ptr<os::InstanceLock> Lock(const QString& file) {
        return std::make_unique<os::InstanceLock>(Folder(), file);
    }
    // The lock's own folder, which the lock makes in the temporary folder.
    QString Folder() const { return QDir(folder.Path()).absoluteFilePath(QStringLiteral("Lock")); }

    // The file that the lock of common uses, not there yet.
    QString LockFile() const {
        const QString name = os::InstanceLock(Folder(), common).FileName();
        QFile::remove(name);
        return name;
    }

    vtatest::TempFolder folder;
    const QString common = QStringLiteral("common.db.lock");
};

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

QString GroupOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    const group* entry = ::getgrgid(info.st_gid);
    return entry != nullptr ? QString::fromLocal8Bit(entry->gr_name) : QString::number(info.st_gid);
}

std::pair<uid_t, gid_t> OwnerOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return {info.st_uid, info.st_gid};
}

// The lock taken in a child process, as another user when one is named; the child holds what it took
// until the end of the scope.
class ChildLock {
public:
    ChildLock(const QString& folder, const QString& file, uid_t uid = ::geteuid(), gid_t gid = ::getegid()) {
        int answer[2];
        if (::pipe(answer) != 0) {
            return;
        }
        fPid = ::fork();
        if (fPid == 0) {
            ::close(answer[0]);
            if (uid != ::geteuid() &&
                (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
                ::_exit(1);
            }
            const os::InstanceLock lock(folder, file);
            const QByteArray said = (lock.Held()            ? "H"
                                     : lock.HeldByAnother() ? "A"
                                                            : "E") +
                                    lock.Error().toUtf8();
            [[maybe_unused]] const ssize_t written =
                ::write(answer[1], said.constData(), size_t(said.size()));
            ::close(answer[1]);
            if (lock.Held()) {
                ::pause(); // until killed: the system lets go of the lock
            }
            ::_exit(0);
        }
        ::close(answer[1]);
        QByteArray said;
        char buffer[512];
        for (ssize_t n; fPid > 0 && (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) {
            said.append(buffer, n);
        }
        ::close(answer[0]);
        fHeld = said.startsWith('H');
        fByAnother = said.startsWith('A');
        fError = QString::fromUtf8(said.mid(1));
    }
    ~ChildLock() {
        if (fPid > 0) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
    }
    ChildLock(const ChildLock&) = delete;
    ChildLock& operator=(const ChildLock&) = delete;
    pid_t Pid() const { return fPid; }
    bool Held() const { return fHeld; }
    bool HeldByAnother() const { return fByAnother; }
    const QString& Error() const { return fError; }

private:
    pid_t fPid = -1;
    bool fHeld = false;
    bool fByAnother = false;
    QString fError;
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

TEST_F(InstanceLock, OneHolderPerFileUntilItIsGone) {
    auto first = Lock(common);
    ASSERT_TRUE(first->Held()) << first->Error().toStdString();
    EXPECT_FALSE(first->HeldByAnother());
    EXPECT_EQ(first->FileName(), Folder() + QStringLiteral("/common.db.lock"));

    // flock locks belong to the open file, so a second lock of this same process is refused too.
    const auto second = Lock(common);
    EXPECT_FALSE(second->Held());
    EXPECT_TRUE(second->HeldByAnother());
    EXPECT_EQ(second->HolderPid(), qint64(::getpid()));
    EXPECT_TRUE(second->Error().isEmpty());

    const auto other = Lock(QStringLiteral("other.db.lock"));
    EXPECT_TRUE(other->Held());
    EXPECT_NE(other->FileName(), first->FileName());

    first.reset();
    const auto after = Lock(common);
    EXPECT_TRUE(after->Held());
    EXPECT_EQ(after->FileName(), second->FileName());
}

TEST_F(InstanceLock, ALockOfAnotherProcessNamesItsProcessAndGoesWithIt) {
    auto held = std::make_unique<ChildLock>(Folder(), common);
    ASSERT_TRUE(held->Held()) << held->Error().toStdString();

    const auto seen = Lock(common);
    EXPECT_TRUE(seen->HeldByAnother());
    EXPECT_EQ(seen->HolderPid(), qint64(held->Pid()));

    held.reset();
    const auto after = Lock(common);
    EXPECT_TRUE(after->Held());
    // The holder's pid in the file is this process's now.
    const auto again = Lock(common);
    EXPECT_EQ(again->HolderPid(), qint64(::getpid()));
    EXPECT_EQ(vtatest::ReadText(after->FileName()), QString::number(::getpid()) + QLatin1Char('\n'));
}

// The pid that the file holds may be a dead run's, or the one a run that has just taken the lock has not
// yet replaced: the holder is named as the system knows it.
TEST_F(InstanceLock, TheHolderIsNamedAsTheSystemKnowsItNotAsTheFileSays) {
    const QString file = LockFile();
    vtatest::WriteText(file, QStringLiteral("424242\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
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
        {"a second name of another file",
         [&] {
             return ::link(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()) == 0;
         },
         "has another name (a hard link)", false},
        {"a file that other users may open",
         [&] {
             vtatest::WriteBytes(file, precious);
             return ::chmod(QFile::encodeName(file).constData(), 0644) == 0;
         },
         "is open to other users (mode 0644)", false},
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

// Each reason is named for what it is. Nothing is made in a folder that is refused.
TEST_F(InstanceLock, AFolderThatOthersMayWriteOrThatIsNotOneIsRefusedForWhatItIs) {
    const auto made = [&](const char* name, mode_t mode) {
        const QString path = folder.File(QString::fromLatin1(name));
        QDir().mkdir(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    };
    const QString sticky = made("sticky", 01777);
    const QString shared = made("shared", 0770);
    const QString open = made("open", 0703);
    const QString linked = folder.File(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(folder.Path(), linked));
    const QString file = folder.File(QStringLiteral("file"));
    vtatest::WriteText(file, QStringLiteral("x"));
    const QString missing = folder.File(QStringLiteral("missing"));
    const struct {
        QString folder;
        QString why;
    } cases[] = {
        {sticky, QStringLiteral("the folder %1 may be written by group %2 and by every user")
                     .arg(sticky, GroupOf(sticky))},
        {shared, QStringLiteral("the folder %1 may be written by group %2").arg(shared, GroupOf(shared))},
        {open, QStringLiteral("the folder %1 may be written by every user").arg(open)},
        {linked, linked + QStringLiteral(" is not a folder (a symbolic link or a file)")},
        {file, file + QStringLiteral(" is not a folder (a symbolic link or a file)")},
        {missing + QStringLiteral("/Lock"),
         QStringLiteral("the folder %1 cannot be opened: No such file or directory").arg(missing)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const os::InstanceLock lock(c.folder, common);
        EXPECT_FALSE(lock.Held());
        EXPECT_FALSE(lock.HeldByAnother());
        EXPECT_EQ(lock.Error().toStdString(), c.why.toStdString());
    }
    for (const QString& refused : {sticky, shared, open}) {
        EXPECT_TRUE(QDir(refused).isEmpty()) << refused.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// The lock makes its folder for this user alone whatever the umask, and its file is this user's alone.
// The file stays for the next run: one per key, however often it is taken.
TEST_F(InstanceLock, ItsFolderIsMadeForThisUserAloneAndItsFileStays) {
    const mode_t umask = ::umask(0);
    for (int run = 0; run < 3; ++run) {
        const auto lock = Lock(common);
        ASSERT_TRUE(lock->Held()) << lock->Error().toStdString();
    }
    ::umask(umask);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Folder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const QStringList files =
        QDir(Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    ASSERT_EQ(::stat(QFile::encodeName(Folder() + QLatin1Char('/') + files[0]).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Root starting the program of another user (its service user) leaves that user a lock folder and file
// of its own, and the two exclude each other; what root left as its own is given back. Another user
// cannot make the folder where the lock looks.
TEST_F(InstanceLock, RootLeavesNothingThatShutsOutTheUserWhoseFolderItIs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to be another user";
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder.Path()).constData(), 0755), 0);
    const QString program = folder.File(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkdir(program));
    const QString lockFolder = program + QStringLiteral("/Lock");

    {
        const ChildLock first(lockFolder, common, kNobody, kNoGroup);
        EXPECT_EQ(first.Error(),
                  QStringLiteral("the folder %1 cannot be made: Permission denied").arg(lockFolder));
    }
    ASSERT_EQ(::chown(QFile::encodeName(program).constData(), kNobody, kNoGroup), 0);

    QString file;
    {
        const os::InstanceLock root(lockFolder, common);
        ASSERT_TRUE(root.Held()) << root.Error().toStdString();
        file = root.FileName();
        EXPECT_EQ(OwnerOf(lockFolder), std::make_pair(kNobody, kNoGroup));
        EXPECT_EQ(OwnerOf(file), std::make_pair(kNobody, kNoGroup));
        const ChildLock service(lockFolder, common, kNobody, kNoGroup);
        EXPECT_TRUE(service.HeldByAnother()) << service.Error().toStdString();
    }
    {
        const ChildLock service(lockFolder, common, kNobody, kNoGroup);
        ASSERT_TRUE(service.Held()) << service.Error().toStdString();
        const os::InstanceLock root(lockFolder, common);
        EXPECT_TRUE(root.HeldByAnother());
        EXPECT_EQ(root.HolderPid(), qint64(service.Pid()));
    }

    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, 0), 0);
    {
        const ChildLock service(lockFolder, common, kNobody, kNoGroup);
        EXPECT_EQ(service.Error(), file + QStringLiteral(" belongs to user root"));
    }
    EXPECT_TRUE(os::InstanceLock(lockFolder, common).Held());
    EXPECT_EQ(OwnerOf(file), std::make_pair(kNobody, kNoGroup));
    const ChildLock service(lockFolder, common, kNobody, kNoGroup);
    EXPECT_TRUE(service.Held()) << service.Error().toStdString();
}

// A folder of a user who is neither the one who runs nor, for root, the one whose folder it lies in.
TEST_F(InstanceLock, AFolderOfAnotherUserIsRefusedNamingWhose) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to be another user";
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder.Path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkdir(Folder()));
    ASSERT_EQ(::chown(QFile::encodeName(Folder()).constData(), kNobody, kNoGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0770), 0);
    EXPECT_EQ(
        Lock(common)->Error(),
        QStringLiteral("the folder %1 belongs to user nobody and the folder it lies in to user root; it may "
                       "be written by group nogroup")
            .arg(Folder()));

    ASSERT_EQ(::chown(QFile::encodeName(Folder()).constData(), 1, 1), 0); // daemon
    ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0700), 0);
    const ChildLock other(Folder(), common, kNobody, kNoGroup);
    EXPECT_EQ(
        other.Error(),
        QStringLiteral("the folder %1 belongs to user %2 and this process runs as user nobody")
            .arg(Folder(), QString::fromLocal8Bit(::getpwuid(1) != nullptr ? ::getpwuid(1)->pw_name : "1")));
    EXPECT_TRUE(QDir(Folder()).isEmpty());
}

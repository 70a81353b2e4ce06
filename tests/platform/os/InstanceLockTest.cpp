#include "platform/os/InstanceLock.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class InstanceLock : public ::testing::Test {
protected:
    std::unique_ptr<os::InstanceLock> Lock(const QString& key) {
        return std::make_unique<os::InstanceLock>(QStringLiteral("vtaTSOSvr"), key, Folder());
    }
    QString Folder() const { return QDir(folder.Path()).absolutePath(); }

    vtatest::TempFolder folder;
    const QString common = QStringLiteral("/srv/vantora/db/common.db");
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

TEST_F(InstanceLock, AFolderThatCannotBeWrittenIsAnErrorNotAHolder) {
    const os::InstanceLock lock(QStringLiteral("vtaTSOSvr"), common, folder.File(QStringLiteral("missing")));
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(lock.HeldByAnother());
    EXPECT_TRUE(lock.Error().contains(QStringLiteral("missing/vtaTSOSvr-"))) << lock.Error().toStdString();
}

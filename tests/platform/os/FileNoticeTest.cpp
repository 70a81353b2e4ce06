#include "platform/os/FileNotice.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Path(const QString& file) {
    return QFile::encodeName(file);
}

void Write(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Every change that could put another file at the path, or change the file under a held read, is told
// once; a change beside it is not.
TEST(FileNotice, TellsEachChangeToTheFileOrItsNamesOnce) {
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> change;
        bool told;
    } cases[] = {
        {"nothing", [](const QString&) {}, false},
        {"a file beside it made and removed",
         [](const QString& f) {
             Write(f + "db/store.db-journal", "x");
             QFile::remove(f + "db/store.db-journal");
         },
         false},
        {"a write in place", [](const QString& f) { Write(f + "db/store.db", "other"); }, true},
        {"its mode changed",
         [](const QString& f) { ASSERT_EQ(::chmod(Path(f + "db/store.db").constData(), 0600), 0); }, true},
        {"another file renamed onto it",
         [](const QString& f) {
             Write(f + "db/backup.db", "backup");
             ASSERT_EQ(::rename(Path(f + "db/backup.db").constData(), Path(f + "db/store.db").constData()),
                       0);
         },
         true},
        {"removed", [](const QString& f) { QFile::remove(f + "db/store.db"); }, true},
        {"its folder renamed and another put in its place",
         [](const QString& f) {
             ASSERT_TRUE(QDir().rename(f + "db", f + "db.old"));
             ASSERT_TRUE(QDir().mkpath(f + "db"));
             Write(f + "db/store.db", "restored");
         },
         true},
    };
    for (const Case& c : cases) {
        vtatest::TempFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.File("db")));
        Write(folder.File("db/store.db"), "store");
        os::FileNotice* notice = os::FileNotice::For(Path(folder.File("db/store.db")));
        ASSERT_NE(notice, nullptr) << c.what;
        quint64 seen = notice->Seen();
        EXPECT_TRUE(notice->Quiet(seen)) << c.what;
        c.change(folder.Path());
        EXPECT_EQ(notice->Quiet(seen), !c.told) << c.what;
        EXPECT_TRUE(notice->Quiet(seen)) << c.what << ": told once";
    }
}

// Notices of files in one folder tell each their own file's changes, each to every one who asks; the
// notice of a path watches the file that is there when it is asked for again.
TEST(FileNotice, EachFileItsOwnChangesToEveryAsker) {
    vtatest::TempFolder folder;
    Write(folder.File("store.db"), "store");
    Write(folder.File("common.db"), "common");
    os::FileNotice* store = os::FileNotice::For(Path(folder.File("store.db")));
    os::FileNotice* common = os::FileNotice::For(Path(folder.File("common.db")));
    ASSERT_NE(store, nullptr);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(os::FileNotice::For(Path(folder.File("store.db"))), store);
    quint64 first = store->Seen();
    quint64 second = store->Seen();
    quint64 commonSeen = common->Seen();
    Write(folder.File("store.db"), "other");
    EXPECT_FALSE(store->Quiet(first));
    EXPECT_TRUE(common->Quiet(commonSeen));
    EXPECT_FALSE(store->Quiet(second)) << "each asker is told";

    Write(folder.File("backup.db"), "backup");
    ASSERT_EQ(::rename(Path(folder.File("backup.db")).constData(), Path(folder.File("store.db")).constData()),
              0);
    EXPECT_FALSE(store->Quiet(first));
    ASSERT_EQ(os::FileNotice::For(Path(folder.File("store.db"))), store);
    EXPECT_TRUE(store->Quiet(first));
    Write(folder.File("store.db"), "restored, then written");
    EXPECT_FALSE(store->Quiet(first));
}

// A path with a link on it, or none, is not watched: the file is looked at each time.
TEST(FileNotice, APathThroughALinkIsNotWatched) {
    vtatest::TempFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.File("real")));
    Write(folder.File("real/store.db"), "store");
    ASSERT_EQ(::symlink(Path(folder.File("real")).constData(), Path(folder.File("link")).constData()), 0);
    EXPECT_EQ(os::FileNotice::For(Path(folder.File("link/store.db"))), nullptr);
    EXPECT_EQ(os::FileNotice::For(Path(folder.File("real/none.db"))), nullptr);

    // A relative path is the working folder's.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.File("real")));
    os::FileNotice* relative = os::FileNotice::For("store.db");
    QDir::setCurrent(before);
    ASSERT_EQ(relative, os::FileNotice::For(Path(folder.File("real/store.db"))));
    quint64 seen = relative->Seen();
    Write(folder.File("real/store.db"), "other");
    EXPECT_FALSE(relative->Quiet(seen));
}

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
        os::FileNotice notice(Path(folder.File("db/store.db")));
        ASSERT_TRUE(notice.Watching()) << c.what;
        EXPECT_TRUE(notice.Quiet()) << c.what;
        c.change(folder.Path());
        EXPECT_EQ(notice.Quiet(), !c.told) << c.what;
        EXPECT_TRUE(notice.Quiet()) << c.what << ": told once";
    }
}

// A path with a link on it is not watched: every answer is "maybe", so the file is looked at each time.
TEST(FileNotice, APathThroughALinkIsNotWatched) {
    vtatest::TempFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.File("real")));
    Write(folder.File("real/store.db"), "store");
    ASSERT_EQ(::symlink(Path(folder.File("real")).constData(), Path(folder.File("link")).constData()), 0);
    os::FileNotice throughLink(Path(folder.File("link/store.db")));
    EXPECT_FALSE(throughLink.Watching());
    EXPECT_FALSE(throughLink.Quiet());
    EXPECT_FALSE(throughLink.Quiet());

    os::FileNotice missing(Path(folder.File("real/none.db")));
    EXPECT_FALSE(missing.Watching());
    EXPECT_FALSE(missing.Quiet());

    // A relative path is the working folder's.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.File("real")));
    os::FileNotice relative("store.db");
    QDir::setCurrent(before);
    EXPECT_TRUE(relative.Watching());
    EXPECT_TRUE(relative.Quiet());
    Write(folder.File("real/store.db"), "other");
    EXPECT_FALSE(relative.Quiet());
}

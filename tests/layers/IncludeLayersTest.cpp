// The include graph of the product folders against their layer order: every include of another top folder
// points to a lower floor, and no folder (each of platform's folders apart) reaches itself again through its
// includes.

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Top floor first; folders on one floor do not include each other.
const std::map<QString, int> kFloors = {
    {QStringLiteral("app"), 4},
    {QStringLiteral("shell"), 3},
    {QStringLiteral("upload"), 2},
    {QStringLiteral("mail"), 2},
    {QStringLiteral("reportfunctions"), 2},
    {QStringLiteral("foundation"), 1},
    {QStringLiteral("platform"), 0},
};

QString FolderOf(const QString& path) {
    return path.section(u'/', 0, 0);
}

// A top folder, or one of platform's folders with what lies under it.
QString RoomOf(const QString& path) {
    return path.section(u'/', 0, FolderOf(path) == QStringLiteral("platform") ? 1 : 0);
}

struct Findings {
    QStringList climbing; // "from -> to"
    QStringList circles;  // "a -> b -> a", of folders
};

Findings Check(const QString& root) {
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([^"]+)\")"),
                                            QRegularExpression::MultilineOption);
    Findings found;
    std::map<QString, std::set<QString>> uses; // folder -> folders its files include
    for (const auto& [folder, floor] : kFloors) {
        QDirIterator files(QDir(root).filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = QDir(root).relativeFilePath(files.next());
            uses[RoomOf(path)];
            auto matches = include.globalMatch(vtatest::ReadText(QDir(root).filePath(path)));
            while (matches.hasNext()) {
                const QString target = matches.next().captured(1);
                const auto to = kFloors.find(FolderOf(target));
                if (to == kFloors.end() || !QFileInfo::exists(QDir(root).filePath(target))) {
                    continue; // not a product file
                }
                if (to->first != folder && to->second >= floor) {
                    found.climbing << path + QStringLiteral(" -> ") + target;
                }
                if (RoomOf(target) != RoomOf(path)) {
                    uses[RoomOf(path)].insert(RoomOf(target));
                }
            }
        }
    }
    // Depth first; a folder met again while it is on the path closes a circle.
    std::map<QString, int> state; // 1 on the path, 2 done
    QStringList path;
    std::function<void(const QString&)> visit = [&](const QString& room) {
        state[room] = 1;
        path << room;
        for (const QString& next : uses[room]) {
            if (state[next] == 1) {
                found.circles << (path.mid(path.indexOf(next)) << next).join(QStringLiteral(" -> "));
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.removeLast();
        state[room] = 2;
    };
    for (const auto& [room, targets] : uses) {
        if (state[room] == 0) {
            visit(room);
        }
    }
    return found;
}

} // namespace

TEST(IncludeLayers, ProductFoldersIncludeOnlyLowerFloorsAndHaveNoCircle) {
    const Findings found = Check(QStringLiteral(VTA_SOURCE_DIR));
    EXPECT_TRUE(found.climbing.isEmpty()) << found.climbing.join(u'\n').toStdString();
    EXPECT_TRUE(found.circles.isEmpty()) << found.circles.join(u'\n').toStdString();
}

// The check itself, on a small tree: an include that climbs, one between folders of one floor, a circle of
// three platform folders and one of three top folders; an include within a folder (platform/db/engines is
// platform/db's), of a lower floor and of a system header is fine.
TEST(IncludeLayers, CheckFindsClimbingIncludesAndCircles) {
    vtatest::TempFolder dir;
    const auto write = [&](const char* path, const char* text) {
        QDir().mkpath(QFileInfo(dir.File(QString::fromLatin1(path))).absolutePath());
        vtatest::WriteText(dir.File(QString::fromLatin1(path)), QString::fromLatin1(text));
    };
    write("platform/rtl/A.h", "#include <QString>\n#include \"platform/rtl/B.h\"\n");
    write("platform/rtl/B.h", "#include \"platform/rtl/A.h\"\n");
    write("platform/ui/C.h", "#include \"platform/rtl/A.h\"\n");
    write("platform/os/D.cpp", "#include \"platform/db/E.h\"\n");
    write("platform/db/E.h", "#include \"platform/net/N.h\"\n#include \"platform/db/engines/G.h\"\n");
    write("platform/db/engines/G.h", "#include \"platform/db/E.h\"\n");
    write("platform/net/N.h", "");
    write("platform/net/N.cpp", "#include \"platform/os/O.h\"\n");
    write("platform/os/O.h", "");
    write("foundation/F.h", "#include \"platform/ui/C.h\"\n");
    write("foundation/F.cpp", "#include \"foundation/F.h\"\n#include \"mail/M.h\"\n");
    write("mail/M.h", "  #  include \"upload/U.h\"\n");
    write("upload/U.h", "#include \"foundation/F.h\"\n");
    write("shell/S.cpp", "#include \"upload/U.h\"\n#include \"shell/Missing.h\"\n");
    write("app/P.cpp", "#include \"shell/S.h\"\n#include \"platform/ui/C.h\"\n");

    const Findings found = Check(dir.Path());
    EXPECT_EQ(found.climbing.join(u'\n').toStdString(),
              "foundation/F.cpp -> mail/M.h\nmail/M.h -> upload/U.h");
    QStringList circles = found.circles;
    circles.sort();
    EXPECT_EQ(circles.join(u'\n').toStdString(), "foundation -> mail -> upload -> foundation\n"
                                                 "platform/db -> platform/net -> platform/os -> platform/db");
}

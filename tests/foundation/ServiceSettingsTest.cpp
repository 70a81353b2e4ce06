#include "foundation/ServiceSettings.h"
#include "platform/db/Database.h"
#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The README's settings example: the indented block after its marker, from its "[Service]" line to the
// first line that is not indented.
QString ReadmeExample() {
    const QString readme =
        vtatest::ReadText(QDir(vtatest::SchemaDir()).absoluteFilePath(QStringLiteral("../../README.md")));
    QStringList example;
    bool marked = false;
    for (const QString& line : readme.split(u'\n')) {
        marked = marked || line == QLatin1String("<!-- example: settings -->");
        if (example.isEmpty() && (!marked || line != QLatin1String("    [Service]"))) {
            continue;
        }
        if (!line.isEmpty() && !line.startsWith(QLatin1String("    "))) {
            break;
        }
        example << line.mid(4);
    }
    return example.join(u'\n');
}

// Settings read from a file of the given bytes that VTATSOSVR_CONF names; every setting back to its
// default afterwards.
class SettingsFile : public ::testing::Test {
protected:
    void TearDown() override {
        qunsetenv("VTATSOSVR_CONF");
        ui::Application::SetExeName(QString());
        for (QString* s : {&gSvcUserCode, &gSvcPassword, &gSvcUnattended, &gSvcConfigFolder}) {
            s->clear();
        }
        gSvcRunStart = QStringLiteral("00:00:00");
        gSvcRunEnd = QStringLiteral("23:59:59");
        gSvcEngine = QStringLiteral("SQLServer");
        gSvcOdbcDriver = QStringLiteral("FreeTDS");
        db::DefaultEngine() = db::EngineSettings{};
    }
    QString Read(const QByteArray& bytes) {
        vtatest::WriteBytes(file, bytes);
        qputenv("VTATSOSVR_CONF", file.toUtf8());
        return svc_ReadSettings();
    }
    QString Refused(const char* why) const {
        return QStringLiteral("Settings file ") + file + QStringLiteral(": ") + QString::fromUtf8(why);
    }

    vtatest::TempFolder dir;
    const QString file = dir.File(QStringLiteral("service.conf"));
};

} // namespace

TEST_F(SettingsFile, RefusalNamesTheFirstProblem) {
    const struct {
        const char* content;
        const char* why;
    } cases[] = {
        {"[Service]\nRunStart=22:00:00\nRunEnd=06:00:00\n",
         "[Service] RunEnd=\"06:00:00\" lies before RunStart=\"22:00:00\""},
        {"[Service]\nRunStart=00:00:01\nRunEnd=00:00:00\n[Database]\nEngine=Oracle\n",
         "[Service] RunEnd=\"00:00:00\" lies before RunStart=\"00:00:01\""},
        // An unknown key is named without its value: it may be a misspelt password.
        {"[Database]\nEngnie=SQLite\n",
         "[Database] Engnie is not a known key (the keys of [Database] are Engine, OdbcDriver)"},
        {"[Service]\nPasswrd=s3cret\n", "[Service] Passwrd is not a known key (the keys of [Service] are "
                                        "UserCode, Password, Unattended, RunStart, RunEnd, ConfigFolder)"},
        // Names are matched as the INI reader matches them, and named as the file writes them.
        {"[ service ]\r\nUSERCODE=TRSVR\r\n User = x ; y\r\n",
         "[service] User is not a known key (the keys of [service] are UserCode, Password, "
         "Unattended, RunStart, RunEnd, ConfigFolder)"},
        {"[Servce]\nUserCode=TRSVR\n", "[Servce] is not a known section (the sections are [Service] and "
                                       "[Database])"},
        // A name is refused before a value, even one that comes earlier in the file.
        {"[Service]\nRunStart=6:00:00\n[Database]\nEngine=SQLite\nDriver=FreeTDS\n",
         "[Database] Driver is not a known key (the keys of [Database] are Engine, OdbcDriver)"},
        // Lines that the INI reader would pass over or read otherwise than they look, by line and key only;
        // they come before any name, and none of the file is read.
        {"Password=s3cret\n[Service]\nConfigFolder=x\n", "line 1: the key Password comes before any section"},
        {"; settings\n\n  UserCode = TRSVR\n", "line 3: the key UserCode comes before any section"},
        {"[Service]\nConfigFolder=x\ns3cret\n", "line 3 is neither a section, a key=value nor a comment"},
        {"[Service]\nConfigFolder=x\n[Database]\nEngine=SQLite\n[Service]\nPassword=s3cret\n",
         "line 5: [Service] comes a second time (first on line 1)"},
        {"[Database]\r\nEngine=SQLite\r\n[ DATABASE ]\r\n[Nowhere]\r\n",
         "line 3: [DATABASE] comes a second time (first on line 1)"},
        // The reader takes the first of two equal keys: neither value is taken.
        {"[Service]\nPassword=s3cret\nConfigFolder=x\n\n password = other\n[Nowhere]\n",
         "line 5: [Service] password comes a second time (first on line 2)"},
        {"[Database]\nEngine=SQLite\n[Service]\nConfigFolder=x\nCONFIGFOLDER=y\n",
         "line 5: [Service] CONFIGFOLDER comes a second time (first on line 4)"},
        // Keys are counted per section.
        {"[Service]\nUserCode=TRSVR\n[Database]\nUserCode=TRSVR\n",
         "[Database] UserCode is not a known key (the keys of [Database] are Engine, OdbcDriver)"},
        {"[Service]\nConfigFolder=x\n[Databse]\nsecret\n",
         "line 4 is neither a section, a key=value nor a comment"},
        // One Latin-1 byte, even in a comment, and the file is not read at all.
        {"[Service]\r\n; d\xE9p\xF4t\r\nConfigFolder=D\xC3\xA9p\xC3\xB4t\r\n[Nowhere]\r\n",
         "line 2 is not valid UTF-8"},
        {"[Service]\nConfigFolder=D\xC3\xA9p\xC3", "line 2 is not valid UTF-8"},     // cut short at the end
        {"[Service]\n\n\nConfigFolder=\xED\xA0\x80\n", "line 4 is not valid UTF-8"}, // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const QString refusal = Read(QByteArray(c.content));
        EXPECT_EQ(refusal, Refused(c.why));
        EXPECT_FALSE(refusal.contains(QStringLiteral("s3cret")));
        EXPECT_TRUE(gSvcPassword.isEmpty());
        EXPECT_EQ(gSvcRunEnd, QStringLiteral("23:59:59")); // a refused setting keeps its default
        EXPECT_TRUE(gSvcConfigFolder.isEmpty()) << gSvcConfigFolder.toStdString();
    }
}

TEST_F(SettingsFile, NamesAndValuesAsTheIniRulesReadThem) {
    EXPECT_EQ(Read("\xEF\xBB\xBF; Kassenb\xC3\xBCro\r\n[ SERVICE ]\r\n  runstart = 22:00:00\r\n"
                   "RUNEND=22:00:00\r\nconfigfolder=D\xC3\xA9p\xC3\xB4t\r\n[database]\r\nENGINE=sqlite\r\n"),
              QString());
    EXPECT_EQ(gSvcRunStart, QStringLiteral("22:00:00")); // a window may end where it starts
    EXPECT_EQ(gSvcRunEnd, QStringLiteral("22:00:00"));
    EXPECT_EQ(gSvcConfigFolder, QStringLiteral("D\u00e9p\u00f4t"));
    EXPECT_EQ(db::DefaultEngine().kind, db::EngineKind::SQLite);
}

// yes or no in any letter case decides; empty or absent leaves it to the display.
TEST_F(SettingsFile, UnattendedIsYesNoOrTheDisplays) {
    const struct {
        const char* content;
        const char* why; // nullptr: accepted
        bool offscreen;  // the result with offscreen
        bool display;    // the result with a display
    } cases[] = {
        {"[Service]\nUserCode=TRSVR\n", nullptr, true, false},
        {"[Service]\nUnattended=\n", nullptr, true, false},
        {"[Service]\nunattended = YES\n", nullptr, true, true},
        {"[Service]\nUnattended=no\n", nullptr, false, false},
        {"[Service]\nUnattended=true\n", "[Service] Unattended=\"true\" is neither yes nor no (nor empty)",
         true, false},
        {"[Service]\nUnattended=yes ; nobody here\n",
         "[Service] Unattended=\"yes ; nobody here\" is neither yes nor no (nor empty)", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(Read(QByteArray(c.content)), c.why == nullptr ? QString() : Refused(c.why));
        EXPECT_EQ(svc_Unattended(true), c.offscreen);
        EXPECT_EQ(svc_Unattended(false), c.display);
    }
}

TEST_F(SettingsFile, MissingFileIsRefusedOnlyWhenNamed) {
    const QString missing = dir.File(QStringLiteral("missing.conf"));
    qputenv("VTATSOSVR_CONF", missing.toUtf8());
    EXPECT_EQ(svc_ReadSettings(), QStringLiteral("Settings file ") + missing +
                                      QStringLiteral(": VTATSOSVR_CONF=\"") + missing +
                                      QStringLiteral("\" names a file that does not exist"));

    qunsetenv("VTATSOSVR_CONF");
    ui::Application::SetExeName(dir.File(QStringLiteral("vtaTSOSvr")));
    EXPECT_EQ(svc_ReadSettings(), QString());
    EXPECT_EQ(gSvcSettingsFile, dir.File(QStringLiteral("vtaTSOSvr.conf")));
    EXPECT_EQ(gSvcRunEnd, QStringLiteral("23:59:59"));
    EXPECT_EQ(gSvcEngine, QStringLiteral("SQLServer"));
}

// A file that is there but cannot be read as a file would leave every default without a word.
TEST_F(SettingsFile, AFolderOrAFileThatCannotBeReadIsRefused) {
    qputenv("VTATSOSVR_CONF", dir.Path().toUtf8());
    EXPECT_EQ(svc_ReadSettings().toStdString(),
              QStringLiteral("Settings file %1: VTATSOSVR_CONF=\"%1\" names a folder, not a file")
                  .arg(dir.Path())
                  .toStdString());
    qunsetenv("VTATSOSVR_CONF");
    ui::Application::SetExeName(dir.File(QStringLiteral("vtaTSOSvr")));
    ASSERT_TRUE(QDir().mkdir(dir.File(QStringLiteral("vtaTSOSvr.conf"))));
    EXPECT_EQ(svc_ReadSettings(), QStringLiteral("Settings file ") +
                                      dir.File(QStringLiteral("vtaTSOSvr.conf")) +
                                      QStringLiteral(": is a folder, not a file"));
    ui::Application::SetExeName(QString());

    // Readable by its owner only, read by another user (root reads every file: the reading drops to nobody),
    // or by nobody.
    vtatest::WriteText(file, QStringLiteral("[Service]\nUserCode=TRSVR\n"));
    ASSERT_TRUE(QFile::setPermissions(file, ::geteuid() == 0
                                                ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                : QFileDevice::Permissions()));
    ASSERT_TRUE(QFile::setPermissions(dir.Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ExeOther));
    qputenv("VTATSOSVR_CONF", file.toUtf8());
    QByteArray got;
    ASSERT_NO_THROW(got = vtatest::RunAsNobody(
                        [] { return svc_ReadSettings().toUtf8() + '\n' + gSvcUserCode.toUtf8(); }));
    EXPECT_EQ(QString::fromUtf8(got), Refused("cannot be read (Permission denied)") + QStringLiteral("\n"));
}

TEST(ServiceSettings, ReadmeExampleIsReadAsItSays) {
    const QString example = ReadmeExample();
    ASSERT_TRUE(example.contains(QStringLiteral("[Database]"))) << example.toStdString();
    vtatest::TempFolder dir;
    const QString file = dir.File(QStringLiteral("readme.conf"));
    vtatest::WriteText(file, example);
    qputenv("VTATSOSVR_CONF", file.toUtf8());
    const QString refusal = svc_ReadSettings();
    qunsetenv("VTATSOSVR_CONF");

    EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    EXPECT_EQ(gSvcUserCode.toStdString(), "TRSVR");
    EXPECT_EQ(gSvcRunStart.toStdString(), "00:00:00");
    EXPECT_EQ(gSvcRunEnd.toStdString(), "23:59:59");
    EXPECT_TRUE(gSvcConfigFolder.isEmpty());
    EXPECT_EQ(gSvcEngine.toStdString(), "SQLServer");
    EXPECT_EQ(gSvcOdbcDriver.toStdString(), "FreeTDS");
    gSvcUserCode.clear();
    gSvcPassword.clear();
    db::DefaultEngine() = db::EngineSettings{};
}

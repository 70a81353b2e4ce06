/*
 * Tests sfg_ReadSysReg, which reads MSHelp16.cnf from gSvcConfigFolder, or from the executable's
 * folder when that is empty, into the common-database, till and device globals, with defaults for
 * blank values. A missing or unreadable file leaves every global as it was, and an unreadable one
 * also reports the system's reason. SetUp clears every global the reader writes, so defaults and
 * unchanged values can be seen. The connection-string builder's exact output is checked too.
 */
#include "foundation/ServiceSettings.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class ReadSysReg : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::SetExeName(exeDir.File(QStringLiteral("vtaTSOSvr")));
        // No sfg_InitGlobalVars runs here, so the executable's folder used as the default is set
        // directly.
        gEXEPath = exeDir.Path();
        // Blank connectors are expected to come out as this same SQLOLEDB.1.
        gDBConnector = QStringLiteral("SQLOLEDB.1");
        gSvcConfigFolder.clear();
        for (QString* v :
             {&gCmnHost, &gCmnUser, &gCmnPswd, &gCmnDBName, &gCmnConnector, &gLocConnector, &gVTAConnector,
              &gRegFmt, &gCO, &gBranch, &gPoleBaudRate, &gBDActive, &gCmnAzure}) {
            v->clear();
        }
    }
    void TearDown() override {
        ui::Application::SetExeName(QString());
        gSvcConfigFolder.clear();
        gEXEPath.clear();
    }
    vtatest::TempFolder exeDir;
    vtatest::TempFolder configDir;
};
} // namespace

TEST_F(ReadSysReg, MissingFolderOrFileChangesNothing) {
    gCmnHost = QStringLiteral("before");
    // The reason text stays empty for every missing-file case; only a file that exists but cannot
    // be read fills it.
    QString unreadable;
    gSvcConfigFolder = configDir.File(QStringLiteral("nope"));
    EXPECT_FALSE(sfg_ReadSysReg(&unreadable));
    gSvcConfigFolder = configDir.Path();
    EXPECT_FALSE(sfg_ReadSysReg(&unreadable)); // folder there, file missing
    // A regular file stands where a folder of the path is expected.
    gSvcConfigFolder = configDir.File(QStringLiteral("file/sub"));
    vtatest::WriteText(configDir.File(QStringLiteral("file")), QStringLiteral("[Common]\n"));
    EXPECT_FALSE(sfg_ReadSysReg(&unreadable)); // a file where a folder of the path should be
    gSvcConfigFolder.clear();
    EXPECT_FALSE(sfg_ReadSysReg(&unreadable)); // default folder: the executable's, no file there either
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.toStdString();
    // The value set before the calls is kept.
    EXPECT_EQ(gCmnHost, QStringLiteral("before"));
    EXPECT_TRUE(gCmnConnector.isEmpty());
}

// A file that is there but cannot be read, or that lies in a folder that cannot be entered, is refused as
// a missing one is, with the reason.
TEST_F(ReadSysReg, UnreadableFileOrFolderChangesNothingAndSaysWhy) {
    const struct {
        const char* name;
        const char* folder; // below configDir
        mode_t fileMode;
        mode_t folderMode;
    } cases[] = {
        {"the file at mode 000", "open", 0000, 0755},
        {"its folder without search permission", "shut", 0644, 0600},
    };
    // Mode 0711 lets another user pass through configDir without listing it.
    ASSERT_EQ(::chmod(QFile::encodeName(configDir.Path()).constData(), 0711), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = configDir.File(QString::fromLatin1(c.folder));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString file = folder + QStringLiteral("/MSHelp16.cnf");
        vtatest::WriteText(file, QStringLiteral("[Common]\nHost=after\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        // Under root the folder goes to nobody, so the owner bits of mode 0600 bind the nobody
        // reader below.
        if (::geteuid() == 0) {
            ASSERT_NO_THROW(vtatest::GiveToNobody(folder));
        }
        gSvcConfigFolder = folder;
        gCmnHost = QStringLiteral("before");

        QByteArray got;
        // Runs the reader as nobody and packs the outcome, the reason and the host into one
        // "result|reason|host" text.
        ASSERT_NO_THROW(got = vtatest::RunAsNobody([] {
                            QString unreadable;
                            const bool read = sfg_ReadSysReg(&unreadable);
                            return QByteArray(read ? "read" : "refused") + '|' + unreadable.toUtf8() + '|' +
                                   gCmnHost.toUtf8();
                        }));
        // Refused with the system's reason, and the host keeps "before".
        EXPECT_EQ(QString::fromUtf8(got), QStringLiteral("refused|Permission denied|before"));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0); // so that it can be removed
    }
}

TEST_F(ReadSysReg, OnlyCommonSection) {
    vtatest::WriteText(configDir.File(QStringLiteral("MSHelp16.cnf")),
                       QStringLiteral("[common]\nhost=sql01\\INST\nUser=sa\nPswd= p;w=d \nDBName=VtaCommon\n"
                                      "Connector=  \n"));
    gSvcConfigFolder = configDir.Path();
    // Section and key names match in any letter case; a value keeps its inner backslash, ';' and
    // '=' and loses only its outer blanks.
    ASSERT_TRUE(sfg_ReadSysReg());
    EXPECT_EQ(gCmnHost, QStringLiteral("sql01\\INST"));
    EXPECT_EQ(gCmnUser, QStringLiteral("sa"));
    EXPECT_EQ(gCmnPswd, QStringLiteral("p;w=d"));
    EXPECT_EQ(gCmnDBName, QStringLiteral("VtaCommon"));
    // A present but blank Connector gets the same default as an absent one; the other keys not in
    // the file take their defaults: A, N, 9600, N.
    EXPECT_EQ(gCmnConnector, QStringLiteral("SQLOLEDB.1")); // present but blank
    EXPECT_EQ(gLocConnector, QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(gVTAConnector, QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(gRegFmt, QStringLiteral("A"));
    EXPECT_EQ(gCmnAzure, QStringLiteral("N"));
    EXPECT_EQ(gPoleBaudRate, QStringLiteral("9600"));
    EXPECT_EQ(gBDActive, QStringLiteral("N"));
    EXPECT_TRUE(gCO.isEmpty());
}

TEST_F(ReadSysReg, DefaultFolderIsTheExecutables) {
    vtatest::WriteText(exeDir.File(QStringLiteral("MSHelp16.cnf")),
                       QStringLiteral("[Common]\nHost=h\nConnector=MSOLEDBSQL\n[Till]\nCompany=C1\nBranch=\n"
                                      "[HelpDevice]\nBDActive =Y\n"));
    // With gSvcConfigFolder cleared, the file beside the executable is read.
    ASSERT_TRUE(sfg_ReadSysReg());
    EXPECT_EQ(gCmnHost, QStringLiteral("h"));
    EXPECT_EQ(gCmnConnector, QStringLiteral("MSOLEDB"
                                            "SQL"));
    // [Till] Company goes into gCO; a blank Branch stays empty.
    EXPECT_EQ(gCO, QStringLiteral("C1"));
    EXPECT_TRUE(gBranch.isEmpty());
    // The blank before '=' in "BDActive =Y" is dropped from the key.
    EXPECT_EQ(gBDActive, QStringLiteral("Y"));
}

TEST(ConnectionString, ExactFormWithEmptyPassword) {
    // The SQLOLEDB.1 connector gives "Provider Name=SQL Server", and an empty password still
    // writes "Password=;" before the fixed prompt and timeout options.
    EXPECT_EQ(sfg_BuildUNIConnectionStr(QStringLiteral("srv,1500"), QStringLiteral("db"), QStringLiteral("u"),
                                        QString(), QStringLiteral("SQLOLEDB.1"), QStringLiteral("Y")),
              QStringLiteral("Provider Name=SQL Server;Server=srv,1500;Database=db;User ID=u;Password=;"
                             "Login Prompt=False;Connect Timeout=0;"));
}

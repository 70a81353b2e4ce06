#include "foundation/ServiceSettings.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
class ReadSysReg : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::SetExeName(exeDir.File(QStringLiteral("vtaTSOSvr")));
        gEXEPath = exeDir.Path();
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
    gSvcConfigFolder = configDir.File(QStringLiteral("nope"));
    EXPECT_FALSE(sfg_ReadSysReg());
    gSvcConfigFolder = configDir.Path();
    EXPECT_FALSE(sfg_ReadSysReg()); // folder there, file missing
    gSvcConfigFolder.clear();
    EXPECT_FALSE(sfg_ReadSysReg()); // default folder: the executable's, no file there either
    EXPECT_EQ(gCmnHost, QStringLiteral("before"));
    EXPECT_TRUE(gCmnConnector.isEmpty());
}

TEST_F(ReadSysReg, OnlyCommonSection) {
    vtatest::WriteText(configDir.File(QStringLiteral("MSHelp16.cnf")),
                       QStringLiteral("[common]\nhost=sql01\\INST\nUser=sa\nPswd= p;w=d \nDBName=VtaCommon\n"
                                      "Connector=  \n"));
    gSvcConfigFolder = configDir.Path();
    ASSERT_TRUE(sfg_ReadSysReg());
    EXPECT_EQ(gCmnHost, QStringLiteral("sql01\\INST"));
    EXPECT_EQ(gCmnUser, QStringLiteral("sa"));
    EXPECT_EQ(gCmnPswd, QStringLiteral("p;w=d"));
    EXPECT_EQ(gCmnDBName, QStringLiteral("VtaCommon"));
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
    ASSERT_TRUE(sfg_ReadSysReg());
    EXPECT_EQ(gCmnHost, QStringLiteral("h"));
    EXPECT_EQ(gCmnConnector, QStringLiteral("MSOLEDB"
                                            "SQL"));
    EXPECT_EQ(gCO, QStringLiteral("C1"));
    EXPECT_TRUE(gBranch.isEmpty());
    EXPECT_EQ(gBDActive, QStringLiteral("Y"));
}

TEST(ConnectionString, ExactFormWithEmptyPassword) {
    EXPECT_EQ(sfg_BuildUNIConnectionStr(QStringLiteral("srv,1500"), QStringLiteral("db"), QStringLiteral("u"),
                                        QString(), QStringLiteral("SQLOLEDB.1"), QStringLiteral("Y")),
              QStringLiteral("Provider Name=SQL Server;Server=srv,1500;Database=db;User ID=u;Password=;"
                             "Login Prompt=False;Connect Timeout=0;"));
}

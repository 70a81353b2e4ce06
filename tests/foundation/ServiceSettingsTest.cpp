#include "foundation/ServiceSettings.h"
#include "platform/db/Database.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// The indented settings example of the README, from its "[Service]" line to the first line that is not
// indented.
QString ReadmeExample() {
    const QString readme =
        vtatest::ReadText(QDir(vtatest::SchemaDir()).absoluteFilePath(QStringLiteral("../../README.md")));
    QStringList example;
    for (const QString& line : readme.split(u'\n')) {
        if (example.isEmpty() && line != QLatin1String("    [Service]")) {
            continue;
        }
        if (!line.isEmpty() && !line.startsWith(QLatin1String("    "))) {
            break;
        }
        example << line.mid(4);
    }
    return example.join(u'\n');
}

} // namespace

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

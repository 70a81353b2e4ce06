#include "foundation/ServiceSettings.h"

#include "platform/db/Database.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Application.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>

namespace {
QString ExeFolder() {
    return QFileInfo(ui::Application::ExeName()).absolutePath() + QLatin1Char('/');
}

QString TimeSetting(const rtl::TIniFile& ini, const QString& key, const QString& fallback) {
    const QString value = ini.ReadString(QStringLiteral("Service"), key, fallback);
    if (QTime::fromString(value, QStringLiteral("HH:mm:ss")).isValid() && value.size() == 8) {
        return value;
    }
    rtl::OutputDebugString(
        QStringLiteral("Setting Service/%1 is not a time HH:mm:ss: %2; using %3").arg(key, value, fallback));
    return fallback;
}
} // namespace

QString svc_SettingsFileName() {
    const QString env = qEnvironmentVariable("VTATSOSVR_CONF");
    return env.isEmpty() ? ExeFolder() + QStringLiteral("vtaTSOSvr.conf") : env;
}

void svc_ReadSettings() {
    gSvcSettingsFile = svc_SettingsFileName();
    const rtl::TIniFile ini(gSvcSettingsFile);
    const QString service = QStringLiteral("Service");
    gSvcUserCode = ini.ReadString(service, QStringLiteral("UserCode"), QString());
    gSvcPassword = ini.ReadString(service, QStringLiteral("Password"), QString());
    gSvcRunStart = TimeSetting(ini, QStringLiteral("RunStart"), QStringLiteral("00:00:00"));
    gSvcRunEnd = TimeSetting(ini, QStringLiteral("RunEnd"), QStringLiteral("23:59:59"));
    gSvcConfigFolder = ini.ReadString(service, QStringLiteral("ConfigFolder"), QString());

    const QString database = QStringLiteral("Database");
    gSvcEngine = ini.ReadString(database, QStringLiteral("Engine"), QStringLiteral("SQLServer"));
    gSvcOdbcDriver = ini.ReadString(database, QStringLiteral("OdbcDriver"), QStringLiteral("FreeTDS"));

    auto& engine = db::DefaultEngine();
    if (rtl::SameText(gSvcEngine, QStringLiteral("SQLite"))) {
        engine.kind = db::EngineKind::SQLite;
    } else {
        if (!rtl::SameText(gSvcEngine, QStringLiteral("SQLServer"))) {
            rtl::OutputDebugString(
                QStringLiteral("Setting Database/Engine is neither SQLServer nor SQLite: %1; using SQLServer")
                    .arg(gSvcEngine));
            gSvcEngine = QStringLiteral("SQLServer");
        }
        engine.kind = db::EngineKind::SQLServer;
    }
    engine.odbcDriver = gSvcOdbcDriver;
    engine.baseFolder = ExeFolder();
}

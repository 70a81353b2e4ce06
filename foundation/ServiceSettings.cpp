#include "foundation/ServiceSettings.h"

#include "platform/db/Database.h"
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

QString Refusal(const QString& section, const QString& key, const QString& value, const QString& why) {
    return QStringLiteral("Settings file %1: [%2] %3=\"%4\" %5")
        .arg(gSvcSettingsFile, section, key, value, why);
}

// The value when it is a time HH:mm:ss, else the fallback and the refusal.
QString TimeSetting(const rtl::TIniFile& ini, const QString& key, const QString& fallback, QString& refusal) {
    const QString section = QStringLiteral("Service");
    const QString value = ini.ReadString(section, key, fallback);
    if (QTime::fromString(value, QStringLiteral("HH:mm:ss")).isValid() && value.size() == 8) {
        return value;
    }
    if (refusal.isEmpty()) {
        refusal = Refusal(section, key, value, QStringLiteral("is not a time HH:mm:ss"));
    }
    return fallback;
}
} // namespace

QString svc_SettingsFileName() {
    const QString env = qEnvironmentVariable("VTATSOSVR_CONF");
    return env.isEmpty() ? ExeFolder() + QStringLiteral("vtaTSOSvr.conf") : env;
}

QString svc_ReadSettings() {
    gSvcSettingsFile = svc_SettingsFileName();
    const rtl::TIniFile ini(gSvcSettingsFile);
    QString refusal;
    const QString service = QStringLiteral("Service");
    gSvcUserCode = ini.ReadString(service, QStringLiteral("UserCode"), QString());
    gSvcPassword = ini.ReadString(service, QStringLiteral("Password"), QString());
    gSvcRunStart = TimeSetting(ini, QStringLiteral("RunStart"), QStringLiteral("00:00:00"), refusal);
    gSvcRunEnd = TimeSetting(ini, QStringLiteral("RunEnd"), QStringLiteral("23:59:59"), refusal);
    gSvcConfigFolder = ini.ReadString(service, QStringLiteral("ConfigFolder"), QString());

    const QString database = QStringLiteral("Database");
    gSvcEngine = ini.ReadString(database, QStringLiteral("Engine"), QStringLiteral("SQLServer"));
    gSvcOdbcDriver = ini.ReadString(database, QStringLiteral("OdbcDriver"), QStringLiteral("FreeTDS"));

    auto& engine = db::DefaultEngine();
    if (rtl::SameText(gSvcEngine, QStringLiteral("SQLite"))) {
        engine.kind = db::EngineKind::SQLite;
    } else {
        if (!rtl::SameText(gSvcEngine, QStringLiteral("SQLServer"))) {
            if (refusal.isEmpty()) {
                refusal = Refusal(database, QStringLiteral("Engine"), gSvcEngine,
                                  QStringLiteral("is neither SQLServer nor SQLite"));
            }
            gSvcEngine = QStringLiteral("SQLServer");
        }
        engine.kind = db::EngineKind::SQLServer;
    }
    engine.odbcDriver = gSvcOdbcDriver;
    engine.baseFolder = ExeFolder();
    return refusal;
}

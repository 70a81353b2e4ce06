#include "foundation/ServiceSettings.h"

#include "platform/db/Database.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTime>
#include <algorithm>

namespace {
QString ExeFolder() {
    return QFileInfo(ui::Application::ExeName()).absolutePath() + QLatin1Char('/');
}

// A refusal goes to the journal: a password's value is never in it.
QString Refusal(const QString& section, const QString& key, const QString& value, const QString& why) {
    const QString shown = rtl::SameText(key, QStringLiteral("Password")) ? QStringLiteral("***") : value;
    return QStringLiteral("Settings file %1: [%2] %3=\"%4\" %5")
        .arg(gSvcSettingsFile, section, key, shown, why);
}

// A key that is not known may be a misspelt password: its value is not named.
QString KeyRefusal(const QString& section, const QString& key, const QString& why) {
    return QStringLiteral("Settings file %1: [%2] %3 %4").arg(gSvcSettingsFile, section, key, why);
}

QString FileRefusal(const QString& why) {
    return QStringLiteral("Settings file %1: %2").arg(gSvcSettingsFile, why);
}

// The first line, counted as the INI reader splits lines, that is not UTF-8; 0 when every line is.
// The reader would take such a file as Latin-1 as a whole, and so every name and value in it.
int FirstLineNotUtf8(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(lines[i]); // decoding happens here, on conversion
        if (utf8.hasError()) {
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

// Why the file as a whole cannot be read: a file that VTATSOSVR_CONF names and that is not there, a
// folder, a file that the program's user may not read, or one that is not UTF-8. Any of them would
// leave every setting at its default without a word.
QString WholeFileRefusal() {
    const bool named = !qEnvironmentVariable("VTATSOSVR_CONF").isEmpty();
    const QFileInfo info(gSvcSettingsFile);
    if (named && !info.exists()) {
        return FileRefusal(
            QStringLiteral("VTATSOSVR_CONF=\"%1\" names a file that does not exist").arg(gSvcSettingsFile));
    }
    if (!info.exists()) {
        return QString(); // none beside the executable: the defaults
    }
    if (info.isDir()) {
        return FileRefusal(
            named ? QStringLiteral("VTATSOSVR_CONF=\"%1\" names a folder, not a file").arg(gSvcSettingsFile)
                  : QStringLiteral("is a folder, not a file"));
    }
    QFile file(gSvcSettingsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileRefusal(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    }
    if (const int line = FirstLineNotUtf8(file.readAll()); line > 0) {
        return FileRefusal(QStringLiteral("line %1 is not valid UTF-8").arg(line));
    }
    return QString();
}

// The first line that the INI reader would pass over or read otherwise than it looks: a key before any
// section, a line without "=", a section or a key of a section that comes again (the reader reads the
// first one only). Lines are named by number, keys by name: a value may be a secret.
QString LineRefusal() {
    QFile file(gSvcSettingsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    // Each name with the line that gave it first: the sections, and the keys of the current section.
    QList<std::pair<QString, qsizetype>> sections;
    QList<std::pair<QString, qsizetype>> keys;
    const auto firstLine = [](const QList<std::pair<QString, qsizetype>>& seen, const QString& name) {
        const auto it = std::find_if(seen.begin(), seen.end(),
                                     [&name](const auto& entry) { return rtl::SameText(entry.first, name); });
        return it == seen.end() ? qsizetype(0) : it->second;
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = rtl::Trim(lines[i]);
        const qsizetype number = i + 1;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString name = rtl::Trim(line.mid(1, close < 0 ? -1 : close - 1));
            if (const qsizetype first = firstLine(sections, name); first > 0) {
                // One arg() for all: a name may hold a "%3" of its own.
                return FileRefusal(QStringLiteral("line %1: [%2] comes a second time (first on line %3)")
                                       .arg(QString::number(number), name, QString::number(first)));
            }
            sections.push_back({name, number});
            keys.clear();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            return FileRefusal(
                QStringLiteral("line %1 is neither a section, a key=value nor a comment").arg(number));
        }
        const QString key = rtl::Trim(line.left(eq));
        if (sections.isEmpty()) {
            return FileRefusal(
                QStringLiteral("line %1: the key %2 comes before any section").arg(number).arg(key));
        }
        if (const qsizetype first = firstLine(keys, key); first > 0) {
            return FileRefusal(
                QStringLiteral("line %1: [%2] %3 comes a second time (first on line %4)")
                    .arg(QString::number(number), sections.back().first, key, QString::number(first)));
        }
        keys.push_back({key, number});
    }
    return QString();
}

// The first section or key that the program does not read: a misspelt name would leave its setting
// at the default without a word.
QString UnknownNameRefusal(const rtl::TIniFile& ini) {
    static const QStringList serviceKeys{QStringLiteral("UserCode"),   QStringLiteral("Password"),
                                         QStringLiteral("Unattended"), QStringLiteral("RunStart"),
                                         QStringLiteral("RunEnd"),     QStringLiteral("ConfigFolder")};
    static const QStringList databaseKeys{QStringLiteral("Engine"), QStringLiteral("OdbcDriver")};
    for (const auto& section : ini.Sections()) {
        const QStringList* known = rtl::SameText(section.name, QStringLiteral("Service"))    ? &serviceKeys
                                   : rtl::SameText(section.name, QStringLiteral("Database")) ? &databaseKeys
                                                                                             : nullptr;
        if (known == nullptr) {
            return FileRefusal(QStringLiteral("[%1] is not a known section (the sections are [Service] and "
                                              "[Database])")
                                   .arg(section.name));
        }
        for (const auto& entry : section.values) {
            const QString& key = entry.first;
            const bool isKnown = std::any_of(known->begin(), known->end(),
                                             [&key](const QString& k) { return rtl::SameText(k, key); });
            if (!isKnown) {
                return KeyRefusal(section.name, key,
                                  QStringLiteral("is not a known key (the keys of [%1] are %2)")
                                      .arg(section.name, known->join(QStringLiteral(", "))));
            }
        }
    }
    return QString();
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
    QString refusal = WholeFileRefusal();
    if (refusal.isEmpty()) {
        refusal = LineRefusal();
    }
    // A file that cannot be read as a whole, or whose lines cannot all be read as they look, is not read
    // at all: every setting keeps its default.
    const rtl::TIniFile ini(refusal.isEmpty() ? gSvcSettingsFile : QString());
    if (refusal.isEmpty()) {
        refusal = UnknownNameRefusal(ini);
    }
    const QString service = QStringLiteral("Service");
    gSvcUserCode = ini.ReadString(service, QStringLiteral("UserCode"), QString());
    gSvcPassword = ini.ReadString(service, QStringLiteral("Password"), QString());
    gSvcRunStart = TimeSetting(ini, QStringLiteral("RunStart"), QStringLiteral("00:00:00"), refusal);
    gSvcRunEnd = TimeSetting(ini, QStringLiteral("RunEnd"), QStringLiteral("23:59:59"), refusal);
    // A window that ends before it starts holds no time of day, and the service would only ever pause.
    if (QTime::fromString(gSvcRunEnd, QStringLiteral("HH:mm:ss")) <
        QTime::fromString(gSvcRunStart, QStringLiteral("HH:mm:ss"))) {
        if (refusal.isEmpty()) {
            refusal = Refusal(service, QStringLiteral("RunEnd"), gSvcRunEnd,
                              QStringLiteral("lies before RunStart=\"%1\"").arg(gSvcRunStart));
        }
        gSvcRunEnd = QStringLiteral("23:59:59");
    }
    gSvcUnattended = ini.ReadString(service, QStringLiteral("Unattended"), QString());
    if (!gSvcUnattended.isEmpty() && !rtl::SameText(gSvcUnattended, QStringLiteral("yes")) &&
        !rtl::SameText(gSvcUnattended, QStringLiteral("no"))) {
        if (refusal.isEmpty()) {
            refusal = Refusal(service, QStringLiteral("Unattended"), gSvcUnattended,
                              QStringLiteral("is neither yes nor no (nor empty)"));
        }
        gSvcUnattended.clear();
    }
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

bool svc_Unattended(bool xOffscreen) {
    if (gSvcUnattended.isEmpty()) {
        return xOffscreen;
    }
    return rtl::SameText(gSvcUnattended, QStringLiteral("yes"));
}

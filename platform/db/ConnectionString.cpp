#include "platform/db/ConnectionString.h"

#include <QStringList>
#include <iterator>

#include "platform/rtl/StrUtils.h"

namespace db {

namespace {

const char* const kKeys[] = {"Provider Name", "Server",       "Database",       "User ID",
                             "Password",      "Login Prompt", "Connect Timeout"};

int KeyIndex(const QString& key) {
    for (int i = 0; i < int(std::size(kKeys)); ++i) {
        if (rtl::SameText(rtl::Trim(key), QString::fromLatin1(kKeys[i]))) {
            return i;
        }
    }
    return -1;
}

} // namespace

ConnectionSettings ParseConnectionString(const QString& text) {
    // Values are written unquoted, so a ";" inside one (a password) splits it; a part that does not
    // start with a known key belongs to the value before it.
    QStringList parts = text.split(QLatin1Char(';'));
    if (!parts.isEmpty() && parts.last().isEmpty()) {
        parts.removeLast();
    }
    QString values[std::size(kKeys)];
    int last = -1;
    for (const QString& part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const int key = eq >= 0 ? KeyIndex(part.left(eq)) : -1;
        if (key >= 0) {
            values[key] = part.mid(eq + 1);
            last = key;
        } else if (last >= 0) {
            values[last] += QLatin1Char(';') + part;
        }
    }
    ConnectionSettings s;
    s.provider = values[0];
    s.server = values[1];
    s.database = values[2];
    s.user = values[3];
    s.password = values[4];
    s.loginPrompt = rtl::SameText(rtl::Trim(values[5]), QStringLiteral("True"));
    bool ok = false;
    const int timeout = rtl::Trim(values[6]).toInt(&ok);
    s.connectTimeout = ok && timeout > 0 ? timeout : 0;
    return s;
}

} // namespace db

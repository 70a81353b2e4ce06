#pragma once

// Date-times as text columns hold them ("yyyy-MM-dd hh:mm:ss.zzz").

#include <QDateTime>
#include <QString>

namespace db {

QString StoredDateTimeText(const QDateTime& value);
// Reading also takes "/" between the date parts, a "T" before the time and a time without seconds.
// Invalid when the text is none.
QDateTime ParseStoredDateTime(const QString& text);

} // namespace db

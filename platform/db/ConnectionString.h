#pragma once

// The suite's connection string ("Provider Name=SQL Server;Server=...;Database=...;User ID=...;
// Password=...;Login Prompt=False;Connect Timeout=0;") read back into its values.

#include <QString>

namespace db {

// Its values are written unquoted, so a value holding ";" cannot always be told from the keys after it: a
// caller that has the values hands them over whole.
struct ConnectionSettings {
    QString provider;
    QString server;
    QString database;
    QString user;
    QString password;
    bool loginPrompt = false;
    int connectTimeout = 0; // seconds; 0 leaves the engine's own login time-out
};
ConnectionSettings ParseConnectionString(const QString& text);

} // namespace db

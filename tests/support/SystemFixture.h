#pragma once

#include <QString>

#include "tests/support/TestSupport.h"

namespace vtatest {

// A started program in a fresh folder: the executable path points there, the embedded engine serves
// db/common.db and db/store.db built from the schema, the data modules exist, the process-wide state is
// initialised and the format settings are those of the start-up. Everything is undone on destruction.
class SystemEnvironment {
public:
    SystemEnvironment();
    ~SystemEnvironment();
    SystemEnvironment(const SystemEnvironment&) = delete;
    SystemEnvironment& operator=(const SystemEnvironment&) = delete;

    QString Folder() const { return fDir.Path(); }
    QString DbFolder() const { return fDir.Path() + QStringLiteral("db"); }
    QString CommonDb() const { return DbFolder() + QStringLiteral("/common.db"); }
    QString StoreDb() const { return DbFolder() + QStringLiteral("/store.db"); }

    // Connects the common database through its data module with the settings of the configuration file.
    void ConnectCommon();
    // Connects the store database through its data module.
    void ConnectStore();
    // Runs SQL on a database file directly, outside the program's connections.
    static void Exec(const QString& dbFile, const QString& sql);
    // First column of the first row of a query, as text.
    static QString Scalar(const QString& dbFile, const QString& sql);

private:
    TempFolder fDir;
};

} // namespace vtatest

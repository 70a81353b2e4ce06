#pragma once

// What names one database, whatever the spelling of its settings.

#include <QString>

#include "platform/db/ConnectionString.h"
#include "platform/db/EngineFactory.h"

namespace db {

// For SQLite the file's canonical path; for SQL Server the host (see ServerAddress), the instance or the
// port (1433 when neither is given) and the database name, without regard to case.
QString DatabaseIdentity(const EngineSettings& engine, const ConnectionSettings& settings);

} // namespace db

#pragma once

// The database access layer, whole: connections by connection string, queries, fields, parameters,
// transactions, batches and the lost-connection rule. Engines live under engines/.

#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DatabaseIdentity.h"
#include "platform/db/EngineFactory.h"
#include "platform/db/Field.h"
#include "platform/db/LockWait.h"
#include "platform/db/Param.h"
#include "platform/db/Query.h"

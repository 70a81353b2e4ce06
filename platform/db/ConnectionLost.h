#pragma once

#include "platform/rtl/Exceptions.h"

namespace db {

// Raised by an engine whose session is gone (server away, database file replaced, removed or written
// over).
class EConnectionLost : public rtl::EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

// The session is gone because its database was replaced under it (a restore: the file renamed over,
// removed or written over): what it read before may be of the database as it was.
class EDatabaseReplaced : public EConnectionLost {
    using EConnectionLost::EConnectionLost;
};

} // namespace db

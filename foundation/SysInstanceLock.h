#pragma once

// One instance per common database: a second one would send every document twice. The lock belongs to the
// common database (see db::DatabaseLock), so that every copy of the program finds it, from any folder and
// on any machine that reaches the same server.

#include "platform/db/DatabaseLock.h"

#include <memory>

enum TInstanceLock {
    ilHeld,       // this process holds it
    ilRefused,    // another instance holds it, or it cannot be taken or trusted: said, with its exit code
    ilNotReached, // the common database is not there to lock: its connect says why
};

// The lock while this process holds it.
inline std::unique_ptr<db::DatabaseLock> gInstanceLock;

// Takes the lock of the common database of the configuration file (gCmnHost, gCmnDBName, with the login of
// gCmnUser and gCmnPswd for a server). ilRefused after one line on stderr, with the exit code
// ecSecondInstance, when another instance holds it or it cannot be taken or trusted; nothing else is
// written. ilNotReached, with nothing said, when the database cannot be reached; with xMustReach, once
// the database's own connect has got through, that too is refused.
TInstanceLock sfg_TakeInstanceLock(bool xMustReach);
bool sfg_HoldsInstanceLock();
// Lets go of it, at the program's end.
void sfg_ReleaseInstanceLock();

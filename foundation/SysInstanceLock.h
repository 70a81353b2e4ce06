#pragma once

// One instance per common database on this machine: a second one would send every document twice.

#include "platform/os/InstanceLock.h"

#include <memory>

// The lock while this process holds it.
inline std::unique_ptr<os::InstanceLock> gInstanceLock;

// Takes the lock for the common database of the configuration file (gCmnHost, gCmnDBName), as the
// database layer names it however it is spelt, in the folder Lock beside the executable (gEXEPath). False
// after one line on stderr, with the exit code ecSecondInstance, when another instance holds it or the lock
// cannot be taken or trusted.
bool sfg_TakeInstanceLock();

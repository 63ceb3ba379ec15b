// Why a call failed, in platform.h's words: the one place where errno becomes a Reason.
#pragma once

#include "platform/platform.h"

namespace platform::posix {

// What an errno means to the user.
Reason reason_of(int error);

// Records the failure of the call that failed on this thread, for last_failure(): from
// its errno, or a reason of the program's own where the system gave no error.
void failed_with(int error);
void failed_because(Reason reason);

}  // namespace platform::posix

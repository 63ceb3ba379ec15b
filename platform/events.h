// How every backend hands an event to the program: one place that keeps running out of
// memory in a handler from ending the program. Backends only; core/ and ui/ never see it.
#pragma once

#include <functional>

namespace platform {

// Runs `handler` (if any). When it throws std::bad_alloc, what it was doing is dropped and
// the handler given to set_out_of_memory_handler runs instead; the program goes on.
void dispatch_event(const std::function<void()>& handler);

}  // namespace platform

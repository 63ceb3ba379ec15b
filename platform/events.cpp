#include "platform/events.h"

#include <new>
#include <utility>

#include "platform/platform.h"

namespace platform {

namespace {

std::function<void()>& out_of_memory_handler() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace

void set_out_of_memory_handler(std::function<void()> handler) { out_of_memory_handler() = std::move(handler); }

void dispatch_event(const std::function<void()>& handler) {
    if (!handler) return;
    try {
        handler();
    } catch (const std::bad_alloc&) {
        // The failed allocation is unwound by now, so telling the user needs little. Should
        // even that fail, the program still goes on.
        try {
            if (const auto& told = out_of_memory_handler()) told();
        } catch (const std::bad_alloc&) {
        }
    }
}

}  // namespace platform

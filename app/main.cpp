// The entry point of both deliverables; they differ only in their command prompt.
// Started again by their own launch of a compiler, they are that compiler's waiter
// instead, before anything else runs (platform/*/waiter.cpp).
#include "core/state.h"
#include "platform/platform.h"
#include "ui/ui.h"

#ifndef MAVO_PROMPT_PROGRAM
#error "MAVO_PROMPT_PROGRAM names the deliverable's command prompt"
#endif

int main(int argc, char** argv) {
    if (const std::optional<int> waited = platform::run_waiter_if_asked(argc, argv)) return *waited;
    core::prompt_program = MAVO_PROMPT_PROGRAM;
    return platform::run(argc, argv, ui::start_program);
}

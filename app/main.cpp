// The entry point of both deliverables; they differ only in their command prompt.
// The Windows programs have a second way in: started again by their own launch of a
// compiler, they hold that compiler's console open and end before main runs
// (platform/win32/console_waiter.cpp).
#include "core/state.h"
#include "platform/platform.h"
#include "ui/ui.h"

#ifndef MAVO_PROMPT_PROGRAM
#error "MAVO_PROMPT_PROGRAM names the deliverable's command prompt"
#endif

int main(int argc, char** argv) {
    core::prompt_program = MAVO_PROMPT_PROGRAM;
    return platform::run(argc, argv, ui::start_program);
}

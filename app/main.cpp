// The entry point of both deliverables; they differ only in their command prompt.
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

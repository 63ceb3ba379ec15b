#include "core/compile.h"
#include "core/bounded.h"
#include "core/folders.h"
#include "core/messages.h"
#include "core/source_file.h"
#include "core/state.h"
#include "platform/platform.h"

namespace core {

namespace {

// Starts the program in the working folder of the moment and reports a launch that
// started nothing, with why.
void launch_or_report(messages::Launch what, const Text& program, const std::vector<Text>& arguments) {
    // Within the limit: looking the program or the terminal up may wait on a folder of PATH.
    struct Launched {
        long long id = 0;
        platform::LaunchFailure why;  // found on the job's own thread
    };
    const std::optional<Launched> launched = within_limit(launches, [program, arguments] {
                                                 Launched started;
                                                 started.id = platform::launch_program(program, arguments, &started.why);
                                                 return started;
                                             }).result;
    if (!launched)
        show_message(Text(messages::launch_error) + u"\n" +
                     messages::reason_words({platform::Reason::not_answering}, messages::Subject::file));
    else if (launched->id == 0)
        show_message(messages::launch_failed(what, program, launched->why));
}

}  // namespace

void compile_current(std::u16string_view editor_text) {
    if (state.source_path.empty()) {
        show_message(Text(messages::save_before_compile));
        return;
    }
    // The compiler must never run on a stale file: a failed write stops here.
    if (!write_source(state.source_path, editor_text, state.source_encoding)) return;
    // A compiler's folder that does not answer is reported, and nothing starts there: it
    // would wait on the folder too. The source is written again by its full path, the
    // same one file, and that path is the compiler's one argument, never split or parsed
    // by a shell.
    if (enter_folder_of(state.compiler_path) && write_source(state.source_path, editor_text, state.source_encoding)) {
        // No compiler set up: nothing to start, and the user is told where to set one.
        if (state.compiler_path.empty())
            show_message(messages::compiler_not_set_up());
        else
            launch_or_report(messages::Launch::compiler, state.compiler_path, {state.source_path});
    }
    return_to_start_folder();
}

void open_prompt() {
    if (enter_folder_of(state.compiler_path))
        launch_or_report(messages::Launch::prompt, platform::command_interpreter(prompt_program), {});
    return_to_start_folder();
}

}  // namespace core

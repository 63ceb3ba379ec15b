#include "core/compile.h"

#include <atomic>
#include <memory>

#include "core/files.h"
#include "core/messages.h"
#include "core/source_file.h"
#include "core/state.h"
#include "platform/platform.h"

namespace core {

namespace {

// Starts the program in the working folder of the moment and reports a launch that
// started nothing, with why. `program` is asked for only on the job's thread: finding the
// command interpreter may wait on a folder too.
void launch_or_report(messages::Launch what, std::function<Text()> program, const std::vector<Text>& arguments) {
    // Within the limit: looking the program or the terminal up may wait on a folder of PATH.
    struct Launched {
        long long id = 0;
        platform::LaunchFailure why;  // found on the job's own thread
        Text program;
    };
    // Who comes first: the job, to start what it found, or the window, to give up on it. A
    // launch given up on never starts later, when the folder answers again.
    enum Turn { waiting, starting, given_up };
    auto turn = std::make_shared<std::atomic<Turn>>(waiting);
    const std::optional<Launched> launched =
        within_limit(launches, [program = std::move(program), arguments, turn] {
            Launched started;
            started.program = program();
            started.id = platform::launch_program(started.program, arguments, &started.why, [turn] {
                Turn expected = waiting;
                return turn->compare_exchange_strong(expected, starting);
            });
            return started;
        }).result;
    if (!launched) {
        // One already starting is not told as not answering: its window is coming.
        Turn expected = waiting;
        if (turn->compare_exchange_strong(expected, given_up))
            show_message(Text(messages::launch_error) + u"\n" +
                         messages::reason_words({platform::Reason::not_answering}, messages::Subject::file));
    } else if (launched->id == 0) {
        show_message(messages::launch_failed(what, launched->program, launched->why));
    }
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
            launch_or_report(messages::Launch::compiler, [program = state.compiler_path] { return program; },
                             {state.source_path});
    }
    return_to_start_folder();
}

void open_prompt() {
    if (enter_folder_of(state.compiler_path))
        launch_or_report(messages::Launch::prompt, [] { return platform::command_interpreter(prompt_program); }, {});
    return_to_start_folder();
}

}  // namespace core

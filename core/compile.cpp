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
// started nothing.
void launch_or_report(const Text& program, const std::vector<Text>& arguments) {
    // Within the limit: looking the program or the terminal up may wait on a folder of PATH.
    const std::optional<long long> launched =
        within_limit(launches, [program, arguments] { return platform::launch_program(program, arguments); }).result;
    if (!launched)
        show_message(Text(messages::launch_error) + u"\n" +
                     messages::reason_words({platform::Reason::not_answering}, messages::Subject::file));
    else if (*launched == 0)
        show_message(Text(messages::launch_error));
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
    if (enter_folder_of(state.compiler_path) && write_source(state.source_path, editor_text, state.source_encoding))
        launch_or_report(state.compiler_path, {state.source_path});
    return_to_start_folder();
}

void open_prompt() {
    if (enter_folder_of(state.compiler_path)) launch_or_report(platform::command_interpreter(prompt_program), {});
    return_to_start_folder();
}

}  // namespace core

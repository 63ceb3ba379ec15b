// What win32_testing.h offers the test programs, and their launch_program (the programs
// we ship link platform/win32/launch.cpp's instead).
#include "platform/win32/backend.h"
#include "tests/support/win32/win32_testing.h"

namespace platform {

namespace {

// The one program whose launches are diverted, and what handles them; observe is empty while none
// is set.
struct Observer {
    Text program;
    win32::testing::LaunchObserver observe;
};

Observer& observer() {
    static Observer instance;
    return instance;
}

}  // namespace

// The observed program goes to the observer; any other starts as the programs start it.
long long launch_program(const Text& program, const std::vector<Text>& arguments, LaunchFailure* why,
                         const StillWanted& still_wanted) {
    // The empty check keeps a cleared observer's empty program from matching anything; whatever
    // the observer returns is what the launch returns.
    if (!program.empty() && observer().observe && win32::same_name(program, observer().program))
        return observer().observe(program, arguments);
    return win32::launch(program, arguments, why, still_wanted);
}

namespace win32::testing {

void set_launch_observer(const Text& program, LaunchObserver observe) {
    // An empty program stores an empty observer even when a callable is passed, so this call also
    // turns diverting off.
    observer() = {program, program.empty() ? LaunchObserver{} : std::move(observe)};
}

bool process_pending_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A quit only marks the program ended and is never dispatched; the loop goes on draining,
        // so messages queued after it still run.
        if (message.message == WM_QUIT) {
            program().ended = true;
            continue;
        }
        dispatch(message);
    }
    // Runs once the queue is empty, so windows destroyed by the messages just handled are
    // collected in this same call.
    collect_destroyed_windows();
    return !program().ended;
}

void reset_program() {
    MSG message;
    // Removes only leftover WM_QUIT messages, so a quit posted for the last program cannot end the
    // next one; other messages stay queued.
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    program().ended = false;
    program().arguments.clear();
}

void set_program_arguments(std::vector<Text> arguments) { program().arguments = std::move(arguments); }

std::vector<Text> window_names() {
    std::vector<Text> names;
    for (auto& window : program().windows) names.push_back(window->name);
    return names;
}

HWND__* window_handle(const Text& name) {
    for (auto& window : program().windows)
        if (window->name == name) return window->hwnd;
    return nullptr;
}

HWND__* control_handle(const Text& window_name, const Text& control_name) {
    for (auto& window : program().windows) {
        if (window->name != window_name) continue;
        for (auto& control : window->controls)
            if (control->name == control_name) return control->hwnd;
    }
    return nullptr;
}

std::pair<Text, Text> names_of(HWND__* hwnd) {
    if (!hwnd) return {};
    for (auto& window : program().windows) {
        if (window->hwnd == hwnd) return {window->name, {}};
        for (auto& control : window->controls)
            if (control->hwnd == hwnd || IsChild(control->hwnd, hwnd)) return {window->name, control->name};
    }
    return {};
}

}  // namespace win32::testing

bool is_visible(const Window* window) { return IsWindowVisible(window->hwnd) != FALSE; }

Text caption(const Window* window) { return win32::window_text(window->hwnd); }

Size size(const Control* control) {
    RECT r{};
    // If GetWindowRect fails, r stays zero and the size is zero; each axis is converted from
    // pixels to twips on its own.
    GetWindowRect(control->hwnd, &r);
    return {win32::x_to_twips(r.right - r.left), win32::y_to_twips(r.bottom - r.top)};
}

}  // namespace platform

// Starting programs: one argument stays one argument, whatever it holds, because the
// command line is built by the rules the C runtime's parser undoes.
#include "platform/win32/backend.h"
#include "platform/win32/win32_testing.h"

namespace platform {

namespace {

struct Observer {
    Text program;
    win32::testing::LaunchObserver observe;
};

Observer& observer() {
    static Observer instance;
    return instance;
}

bool same_name(const Text& a, const Text& b) {
    return CompareStringOrdinal(win32::wide(a), static_cast<int>(a.size()), win32::wide(b),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void append_quoted(std::u16string& line, const Text& argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == Text::npos) {
        line += argument;
        return;
    }
    line += u'"';
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double before a quote, which itself is escaped.
        const std::size_t repeat = c == u'"' ? backslashes * 2 + 1 : backslashes;
        line.append(repeat, u'\\');
        line += c;
        backslashes = 0;
    }
    // Before the closing quote, too.
    line.append(backslashes * 2, u'\\');
    line += u'"';
}

}  // namespace

namespace win32::testing {

std::u16string command_line(const Text& program, const std::vector<Text>& arguments) {
    // The program in quotes, always: unquoted, "C:\Program Files\x.exe" would be tried as
    // "C:\Program.exe" first. A file name holds no quote, so nothing needs escaping.
    std::u16string line = u"\"" + program + u"\"";
    for (const Text& argument : arguments) {
        line += u' ';
        append_quoted(line, argument);
    }
    return line;
}

void set_launch_observer(const Text& program, LaunchObserver observe) {
    observer() = {program, program.empty() ? LaunchObserver{} : std::move(observe)};
}

}  // namespace win32::testing

long long launch_program(const Text& program, const std::vector<Text>& arguments) {
    if (program.empty()) return 0;
    if (observer().observe && same_name(program, observer().program))
        return observer().observe(program, arguments);

    std::u16string line = win32::testing::command_line(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // The line must be writable; the working folder is inherited.
    if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &process))
        return 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long long>(process.dwProcessId);
}

Text command_interpreter(const Text& prompt_program) { return prompt_program; }

}  // namespace platform

// Starting programs: one argument stays one argument, whatever it holds, because the
// command line is built by the rules the C runtime's parser undoes (or, for a batch
// file, by cmd.exe's own rules). A compiler's console is held open after it ends by a
// waiter: this same program, started again in a mode only a launch asks for
// (waiter.cpp).
#include "platform/win32/backend.h"

#include <cstdint>
#include <cwchar>
#include <string>

namespace platform {

namespace {

using win32::same_name;

bool ends_with_name(const Text& path, std::u16string_view ending) {
    return path.size() >= ending.size() && same_name(path.substr(path.size() - ending.size()), Text(ending));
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

Text system_program(std::u16string_view name) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return win32::text_of(folder, length) + u'\\' + Text(name);
}

// The file CreateProcessW would run for `program` (".exe" added to a name without an
// extension, a bare name searched for), as a full path; empty when there is none.
Text resolve(const Text& program) {
    wchar_t found[32768];
    const DWORD length = SearchPathW(nullptr, win32::wide(program), L".exe", 32768, found, nullptr);
    if (length == 0 || length >= 32768) return {};
    return win32::text_of(found, length);
}

bool is_batch_file(const Text& path) { return ends_with_name(path, u".bat") || ends_with_name(path, u".cmd"); }

// cmd.exe expands % inside quotes too, and a quote or a line break ends what the quotes
// protect: such a text cannot reach a batch file as it is. (Delayed expansion's ! is
// turned off with /v:off.)
bool cmd_would_act_on(const Text& text) { return text.find_first_of(u"%\"\r\n") != Text::npos; }

void append_for_cmd(std::u16string& line, const Text& text) {
    // Inside quotes cmd.exe takes & | < > ^ ( ) as they are; unquoted, a space, comma,
    // semicolon or equals sign would split the batch file's %1.
    if (!text.empty() && text.find_first_of(u" \t,;=&|<>^()!") == Text::npos) {
        line += text;
        return;
    }
    line += u'"' + text + u'"';
}

// The command line that runs the batch file `batch` with `arguments` through the system's
// cmd.exe; empty when one of them cannot be passed safely.
std::u16string batch_command_line(const Text& batch, const std::vector<Text>& arguments) {
    const Text cmd = system_program(u"cmd.exe");
    if (cmd.empty() || cmd_would_act_on(batch)) return {};
    // /s: cmd.exe strips the outer pair of quotes and runs what is inside as it stands.
    std::u16string inner = u"\"" + batch + u"\"";
    for (const Text& argument : arguments) {
        if (cmd_would_act_on(argument)) return {};
        inner += u' ';
        append_for_cmd(inner, argument);
    }
    return u"\"" + cmd + u"\" /d /v:off /s /c \"" + inner + u"\"";
}

}  // namespace

namespace win32 {

// The console waiter (waiter.cpp) starts its programs with these too.
STARTUPINFOW normal_window_startup() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    return startup;
}

// Starts `line` with the working folder of the moment; 0 when nothing started. With the
// system's error mode, not ours (which keeps drive errors to our own messages): so
// Windows can say which DLL a compiler lacks.
long long start(std::u16string line, DWORD flags, STARTUPINFOW startup, HANDLE* process_handle) {
    PROCESS_INFORMATION process{};
    // The line must be writable.
    if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE,
                        flags | CREATE_UNICODE_ENVIRONMENT | CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup,
                        &process))
        return 0;
    CloseHandle(process.hThread);
    if (process_handle)
        *process_handle = process.hProcess;
    else
        CloseHandle(process.hProcess);
    return static_cast<long long>(process.dwProcessId);
}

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

std::u16string batch_command_line(const Text& batch, const std::vector<Text>& arguments) {
    return platform::batch_command_line(batch, arguments);
}

}  // namespace win32

bool win32::same_name(const Text& a, const Text& b) {
    return CompareStringOrdinal(wide(a), static_cast<int>(a.size()), wide(b), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

namespace {

// Why Windows would not start `program`, found by its name: its error for the search, or
// a folder where a program was meant.
LaunchFailure why_not_found(const Text& program, DWORD error) {
    const DWORD attributes = GetFileAttributesW(win32::wide(program));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {LaunchReason::folder, static_cast<int>(error)};
    if (error == ERROR_ACCESS_DENIED) return {LaunchReason::no_access, static_cast<int>(error)};
    return {LaunchReason::not_found, static_cast<int>(error)};
}

// Why CreateProcessW, or the look at what kind of file a program is, refused it.
LaunchFailure why_refused(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return {LaunchReason::not_found, static_cast<int>(error)};
        case ERROR_ACCESS_DENIED: return {LaunchReason::no_access, static_cast<int>(error)};
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        case ERROR_INVALID_EXE_SIGNATURE:
        case ERROR_EXE_MARKED_INVALID:
        case ERROR_BAD_FORMAT: return {LaunchReason::not_a_program, static_cast<int>(error)};
        default: return {LaunchReason::other, static_cast<int>(error)};
    }
}

}  // namespace

long long win32::launch(const Text& program, const std::vector<Text>& arguments, LaunchFailure* why,
                        const StillWanted& still_wanted) {
    const auto refused = [why](LaunchFailure failure) {
        if (why) *why = failure;
        return 0ll;
    };
    if (program.empty()) return refused({LaunchReason::not_found, ERROR_FILE_NOT_FOUND});

    const Text resolved = resolve(program);
    if (resolved.empty()) return refused(why_not_found(program, GetLastError()));
    // SearchPathW finds a folder as readily as a file.
    const DWORD attributes = GetFileAttributesW(win32::wide(resolved));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refused({LaunchReason::folder, ERROR_ACCESS_DENIED});
    const auto started = [&](long long process) {
        return process != 0 ? process : refused(why_refused(GetLastError()));
    };
    const auto given_up = [&still_wanted] { return still_wanted && !still_wanted(); };
    // The command prompts stay open by nature: they need no waiter.
    if (same_name(resolved, system_program(u"cmd.exe")) || same_name(resolved, system_program(u"command.com")))
        return given_up() ? refused({LaunchReason::other, 0})
                          : started(start(win32::command_line(program, arguments), CREATE_NEW_CONSOLE,
                                          normal_window_startup()));
    // Windows would run a batch file through whichever cmd.exe, with our line for it to
    // parse: we run the system's, with a line it cannot misread.
    const bool batch = is_batch_file(resolved);
    const std::u16string line = batch ? batch_command_line(resolved, arguments) : win32::command_line(program, arguments);
    if (line.empty()) return refused({LaunchReason::refused_argument, 0});
    // A file that is no program Windows can run (error 193) is 起動エラー at once, before
    // the waiter's console would open and close again.
    DWORD kind = 0;
    if (!batch && !GetBinaryTypeW(win32::wide(resolved), &kind)) {
        const DWORD error = GetLastError();
        const LaunchFailure failure = why_refused(error);
        // Anything else the look says: the file is there, but no program.
        return refused(failure.reason == LaunchReason::other ? LaunchFailure{LaunchReason::not_a_program, static_cast<int>(error)}
                                                              : failure);
    }
    if (given_up()) return refused({LaunchReason::other, 0});
    const long long process = start_with_waiter(resolved, line);
    return process != 0 ? process : refused({LaunchReason::other, 0});
}

Text command_interpreter(const Text& prompt_program) {
    // From the system folder, never found by search order in the program's or the
    // compiler's folder. A system without command.com (64-bit Windows, Wine) has no
    // such prompt: that launch starts nothing.
    const Text path = system_program(prompt_program);
    return path.empty() ? prompt_program : path;
}

}  // namespace platform

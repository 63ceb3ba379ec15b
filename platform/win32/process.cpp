// Starting programs: one argument stays one argument, whatever it holds, because the
// command line is built by the rules the C runtime's parser undoes (or, for a batch
// file, by cmd.exe's own rules). A compiler's console is held open after it ends by a
// waiter: this same program, started again in a mode only a launch asks for.
#include "platform/win32/backend.h"
#include "platform/win32/win32_testing.h"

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
long long start(std::u16string line, DWORD flags, STARTUPINFOW startup, HANDLE* process_handle = nullptr) {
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

// ---- The console waiter

constexpr std::u16string_view waiter_mode = u" --mavo-console-waiter ";

Text own_program() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    if (length == 0 || length >= 32768) return {};
    return win32::text_of(path, length);
}

// Starts the waiter in a console of its own, titled as the compiler's would be; it starts
// `line` there and reports the compiler's process id (0: none) through a pipe it copies
// from us. Returns that id.
long long start_with_waiter(const Text& title, const std::u16string& line) {
    const Text self = own_program();
    HANDLE read_end = nullptr, write_end = nullptr;
    if (self.empty() || !CreatePipe(&read_end, &write_end, nullptr, 0)) return 0;
    const std::u16string waiter_line =
        u"\"" + self + u"\"" + Text(waiter_mode) + win32::text_of(std::to_wstring(GetCurrentProcessId()).c_str()) +
        u' ' + win32::text_of(std::to_wstring(reinterpret_cast<std::uintptr_t>(write_end)).c_str()) + u' ' + line;
    STARTUPINFOW startup = normal_window_startup();
    Text writable_title = title;
    startup.lpTitle = reinterpret_cast<wchar_t*>(writable_title.data());
    HANDLE waiter = nullptr;
    DWORD compiler = 0;
    if (start(waiter_line, CREATE_NEW_CONSOLE, startup, &waiter) != 0) {
        // The waiter either reports or ends; a report is the one DWORD it writes.
        for (;;) {
            const bool ended = WaitForSingleObject(waiter, 20) == WAIT_OBJECT_0;
            DWORD available = 0, got = 0;
            if (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available >= sizeof compiler) {
                if (!ReadFile(read_end, &compiler, sizeof compiler, &got, nullptr) || got != sizeof compiler)
                    compiler = 0;
                break;
            }
            if (ended) break;
        }
        CloseHandle(waiter);
    }
    CloseHandle(read_end);
    CloseHandle(write_end);
    return compiler;
}

void write_console(HANDLE out, const std::wstring& text) {
    DWORD written = 0;
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The waiter's whole life: the compiler in this console, then its end shown until a key.
int run_waiter(DWORD parent_id, std::uintptr_t parent_handle, const wchar_t* compiler_line) {
    HANDLE report = nullptr;
    HANDLE parent = OpenProcess(PROCESS_DUP_HANDLE, FALSE, parent_id);
    const bool copied = parent && DuplicateHandle(parent, reinterpret_cast<HANDLE>(parent_handle), GetCurrentProcess(),
                                                  &report, 0, FALSE, DUPLICATE_SAME_ACCESS);
    if (parent) CloseHandle(parent);
    // Only a launch hands us a pipe: anything else is no launch of ours.
    if (!copied || GetFileType(report) != FILE_TYPE_PIPE) return 1;

    // A windowed program gets no console from CREATE_NEW_CONSOLE: it makes its own, with
    // the title and window it was started with.
    AllocConsole();
    std::wstring line = compiler_line;
    STARTUPINFOW startup = normal_window_startup();
    PROCESS_INFORMATION process{};
    DWORD compiler = 0;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        compiler = process.dwProcessId;
    }
    DWORD written = 0;
    WriteFile(report, &compiler, sizeof compiler, &written, nullptr);
    CloseHandle(report);
    if (compiler == 0) return 1;

    // Ctrl+C is the compiler's to end; the waiter stays to show how it ended.
    SetConsoleCtrlHandler(nullptr, TRUE);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);

    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    write_console(out, L"\r\n終了しました (終了コード " + std::to_wstring(static_cast<int>(code)) +
                           L")。何かキーを押すと閉じます。");
    // Keys typed while the compiler ran were its own, not the answer to this.
    FlushConsoleInputBuffer(in);
    for (;;) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    return 0;
}

// The waiter's command line is `"<this program>" --mavo-console-waiter <our id> <pipe>
// <compiler's line>`, exactly as start_with_waiter writes it.
bool parse_number(const wchar_t*& at, unsigned long long& number) {
    if (*at < L'0' || *at > L'9') return false;
    number = 0;
    for (; *at >= L'0' && *at <= L'9'; ++at) number = number * 10 + static_cast<unsigned>(*at - L'0');
    return *at++ == L' ';
}

// Runs before anything else of the program, so that no window or test of it starts.
const bool waiter_checked = [] {
    const wchar_t* line = GetCommandLineW();
    if (line[0] != L'"') return false;
    const wchar_t* at = wcschr(line + 1, L'"');
    if (!at) return false;
    ++at;
    const std::wstring mode(waiter_mode.begin(), waiter_mode.end());
    if (wcsncmp(at, mode.c_str(), mode.size()) != 0) return false;
    at += mode.size();
    unsigned long long parent = 0, handle = 0;
    if (!parse_number(at, parent) || !parse_number(at, handle)) return false;
    ExitProcess(static_cast<UINT>(run_waiter(static_cast<DWORD>(parent), static_cast<std::uintptr_t>(handle), at)));
}();

}  // namespace

namespace win32 {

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

long long win32::launch(const Text& program, const std::vector<Text>& arguments) {
    if (program.empty()) return 0;

    const Text resolved = resolve(program);
    if (resolved.empty()) return 0;
    // The command prompts stay open by nature: they need no waiter.
    if (same_name(resolved, system_program(u"cmd.exe")) || same_name(resolved, system_program(u"command.com")))
        return start(win32::command_line(program, arguments), CREATE_NEW_CONSOLE, normal_window_startup());
    // Windows would run a batch file through whichever cmd.exe, with our line for it to
    // parse: we run the system's, with a line it cannot misread.
    const bool batch = is_batch_file(resolved);
    const std::u16string line = batch ? batch_command_line(resolved, arguments) : win32::command_line(program, arguments);
    if (line.empty()) return 0;
    // A file that is no program Windows can run (error 193) is 起動エラー at once, before
    // the waiter's console would open and close again.
    DWORD kind = 0;
    if (!batch && !GetBinaryTypeW(win32::wide(resolved), &kind)) return 0;
    return start_with_waiter(resolved, line);
}

Text command_interpreter(const Text& prompt_program) {
    // From the system folder, never found by search order in the program's or the
    // compiler's folder. A system without command.com (64-bit Windows, Wine) has no
    // such prompt: that launch starts nothing.
    const Text path = system_program(prompt_program);
    return path.empty() ? prompt_program : path;
}

}  // namespace platform

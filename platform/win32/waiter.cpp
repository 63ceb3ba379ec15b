// The console waiter: the second way into the Windows program. A launch starts this same
// program again in a mode only a launch asks for; main asks first (run_waiter_if_asked),
// and the program then runs the compiler in a console of its own, shows how it ended and
// waits for a key, then ends, before any window (or test) of the program starts.
#include "platform/compile_end.h"
#include "platform/win32/backend.h"

#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>

namespace platform::win32 {

namespace {

constexpr std::u16string_view waiter_mode = u" --mavo-console-waiter ";

Text own_program() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    if (length == 0 || length >= 32768) return {};
    return win32::text_of(path, length);
}

}  // namespace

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

namespace {

void write_console(HANDLE out, const std::wstring& text) {
    DWORD written = 0;
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The pipe a launch of ours handed over, copied from the process that made it; nullptr
// when there is none: then this start is no launch of ours.
HANDLE launchers_pipe(DWORD parent_id, std::uintptr_t parent_handle) {
    HANDLE report = nullptr;
    HANDLE parent = OpenProcess(PROCESS_DUP_HANDLE, FALSE, parent_id);
    const bool copied = parent && DuplicateHandle(parent, reinterpret_cast<HANDLE>(parent_handle), GetCurrentProcess(),
                                                  &report, 0, FALSE, DUPLICATE_SAME_ACCESS);
    if (parent) CloseHandle(parent);
    if (copied && GetFileType(report) == FILE_TYPE_PIPE) return report;
    if (copied) CloseHandle(report);
    return nullptr;
}

// The waiter's whole life: the compiler in this console, then its end shown until a key.
int run_waiter(HANDLE report, const wchar_t* compiler_line) {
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
    const Text said = u"\r\n" + ended_with_code(static_cast<int>(code));
    write_console(out, std::wstring(said.begin(), said.end()));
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

}  // namespace

}  // namespace platform::win32

namespace platform {

// The command line is Windows' own: the waiter's compiler line is taken as it stands.
std::optional<int> run_waiter_if_asked(int, char**) {
    const wchar_t* line = GetCommandLineW();
    if (line[0] != L'"') return std::nullopt;
    const wchar_t* at = wcschr(line + 1, L'"');
    if (!at) return std::nullopt;
    ++at;
    const std::wstring mode(win32::waiter_mode.begin(), win32::waiter_mode.end());
    if (wcsncmp(at, mode.c_str(), mode.size()) != 0) return std::nullopt;
    at += mode.size();
    unsigned long long parent = 0, handle = 0;
    if (!win32::parse_number(at, parent) || !win32::parse_number(at, handle)) return std::nullopt;
    // Only a launch hands over a pipe: without one, the words are the user's (a file of
    // that name, say) and the program starts as usual.
    HANDLE report = win32::launchers_pipe(static_cast<DWORD>(parent), static_cast<std::uintptr_t>(handle));
    if (!report) return std::nullopt;
    return win32::run_waiter(report, at);
}

}  // namespace platform

// Times, under Wine, the start-up of a program until its first window shows, the
// opening of a 10 MB Shift_JIS file until the editor holds and shows it, and then Ctrl+End
// and one key, typed as the keyboard would, until the editor holds and shows the key:
// Mavont.exe against Wine's own notepad.exe, in one run. Prints the medians in
// milliseconds.
//   probe.exe MAVONT_EXE WORK_FOLDER [RUNS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double now_ms() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart * 1000.0 / frequency.QuadPart;
}

struct Found {
    DWORD pid;
    HWND window;
};

BOOL CALLBACK find_visible(HWND hwnd, LPARAM data) {
    auto* found = reinterpret_cast<Found*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != found->pid || !IsWindowVisible(hwnd)) return TRUE;
    found->window = hwnd;
    return FALSE;
}

HWND wait_for_window(DWORD pid, double give_up) {
    Found found{pid, nullptr};
    while (now_ms() < give_up) {
        EnumWindows(find_visible, reinterpret_cast<LPARAM>(&found));
        if (found.window) return found.window;
        Sleep(1);
    }
    return nullptr;
}

HWND child_of_class(HWND parent, const wchar_t* name) {
    return FindWindowExW(parent, nullptr, name, nullptr);
}

struct Started {
    PROCESS_INFORMATION process{};
    double at = 0;
};

Started start(std::wstring line, const std::wstring& folder) {
    STARTUPINFOW startup{sizeof startup};
    Started s;
    s.at = now_ms();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &s.process))
        s.process = {};
    return s;
}

void stop(Started& s) {
    if (!s.process.hProcess) return;
    TerminateProcess(s.process.hProcess, 0);
    WaitForSingleObject(s.process.hProcess, 5000);
    CloseHandle(s.process.hProcess);
    CloseHandle(s.process.hThread);
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A Shift_JIS source of about `size` bytes: Japanese comments, 0x5C trail bytes.
std::string big_source(std::size_t size) {
    const std::string line = "// \x83\x5C\x95\x5C\x94\x5C \x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x52\x83\x81\x83\x93\x83\x67 \xB1\xB2\xB3\r\n"
                             "int value_0123456789 = 42; /* \x87\x40 \x81\x60 */\r\n";
    std::string bytes;
    while (bytes.size() < size) bytes += line;
    return bytes;
}

// Waits until the editor holds at least `length` characters, then until it has painted.
bool wait_for_text(HWND edit, LRESULT length, double give_up) {
    while (now_ms() < give_up) {
        DWORD_PTR got = 0;
        if (SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 60000, &got) &&
            static_cast<LRESULT>(got) >= length) {
            RedrawWindow(edit, nullptr, nullptr, RDW_UPDATENOW);
            return true;
        }
        Sleep(1);
    }
    return false;
}

// Ctrl+End, then a letter, through the keyboard's own queue into the window that has the
// keys (the editor of `main`, once `main` is in front); waits until the editor holds one
// character more and has painted. The milliseconds it took, or -1.
double end_and_key(HWND main, HWND edit, double give_up) {
    SetForegroundWindow(main);
    SetFocus(edit);
    DWORD_PTR before = 0;
    if (!SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 60000, &before)) return -1;
    auto key = [](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        if (vk == VK_END) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        return input;
    };
    INPUT keys[] = {key(VK_CONTROL, false), key(VK_END, false), key(VK_END, true), key(VK_CONTROL, true),
                    key('X', false), key('X', true)};
    const double at = now_ms();
    SendInput(sizeof keys / sizeof keys[0], keys, sizeof(INPUT));
    if (!wait_for_text(edit, static_cast<LRESULT>(before) + 1, give_up)) return -1;
    return now_ms() - at;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring mavont = argv[1];
    const std::wstring work = argv[2];
    const int runs = argc > 3 ? _wtoi(argv[3]) : 7;
    CreateDirectoryW(work.c_str(), nullptr);
    const std::wstring big = work + L"\\big.cpp";
    const std::string bytes = big_source(10 * 1024 * 1024);
    HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // Set up, so that Mavont's first window is its main window, not the reminder.
    file = CreateFileW((work + L"\\mavo.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    WriteFile(file, "C:\\bcc55\\bin\\bcc32.exe\r\n", 24, &written, nullptr);
    CloseHandle(file);
    // The text as both editors hold it: every byte pair one character, each line its CR LF.
    const int expected = MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);

    std::vector<double> mavont_start, notepad_start, mavont_open, notepad_start_with_file, mavont_key, notepad_key;
    for (int run = 0; run < runs; ++run) {
        {  // Mavont: start, then open through its dialog.
            Started s = start(L"\"" + mavont + L"\"", work);
            HWND main = wait_for_window(s.process.dwProcessId, s.at + 60000);
            if (main) mavont_start.push_back(now_ms() - s.at);
            WaitForInputIdle(s.process.hProcess, 10000);
            // The menu's second item, open (the ids follow the menu's order).
            SendMessageW(main, WM_COMMAND, MAKEWPARAM(1001, 0), 0);
            HWND dialog = FindWindowW(L"MavoWindow", L"file open");
            HWND path = dialog ? child_of_class(dialog, L"Edit") : nullptr;
            HWND ok = dialog ? FindWindowExW(dialog, nullptr, L"Button", L"OK") : nullptr;
            HWND edit = child_of_class(main, L"Edit");
            if (path && ok && edit) {
                SendMessageW(path, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(big.c_str()));
                const double at = now_ms();
                SendMessageW(ok, BM_CLICK, 0, 0);
                if (wait_for_text(edit, expected, at + 120000)) {
                    mavont_open.push_back(now_ms() - at);
                    const double key = end_and_key(main, edit, now_ms() + 120000);
                    if (key >= 0) mavont_key.push_back(key);
                }
            }
            stop(s);
        }
        {  // notepad: start with nothing, then start with the file.
            Started s = start(L"notepad.exe", work);
            if (wait_for_window(s.process.dwProcessId, s.at + 60000)) notepad_start.push_back(now_ms() - s.at);
            stop(s);
            Started f = start(L"notepad.exe \"" + big + L"\"", work);
            HWND main = wait_for_window(f.process.dwProcessId, f.at + 60000);
            HWND edit = main ? child_of_class(main, L"Edit") : nullptr;
            if (edit && wait_for_text(edit, expected - 2, f.at + 120000)) {
                notepad_start_with_file.push_back(now_ms() - f.at);
                const double key = end_and_key(main, edit, now_ms() + 120000);
                if (key >= 0) notepad_key.push_back(key);
            }
            stop(f);
        }
    }
    const double notepad_open = median(notepad_start_with_file) - median(notepad_start);
    wprintf(L"runs: %d, file: %u bytes, %d characters\n", runs, static_cast<unsigned>(bytes.size()), expected);
    wprintf(L"start-up to first window (median ms): Mavont %.0f, notepad %.0f\n", median(mavont_start), median(notepad_start));
    wprintf(L"open 10 MB until shown (median ms):   Mavont %.0f (OK pressed to text shown), "
            L"notepad %.0f (start with the file %.0f less start-up %.0f)\n",
            median(mavont_open), notepad_open, median(notepad_start_with_file), median(notepad_start));
    wprintf(L"Ctrl+End, a key, until shown (median ms): Mavont %.0f, notepad %.0f\n", median(mavont_key),
            median(notepad_key));
    wprintf(L"samples: mavont_start %zu, notepad_start %zu, mavont_open %zu, notepad_with_file %zu, "
            L"mavont_key %zu, notepad_key %zu\n",
            mavont_start.size(), notepad_start.size(), mavont_open.size(), notepad_start_with_file.size(),
            mavont_key.size(), notepad_key.size());
    return 0;
}

// What the Win32 backend's tests and the Win32 scenario driver share: real files and
// folders under C:\ of the Wine prefix, the stand-in compiler's records, and the hook
// that answers message boxes.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "text/codec.h"
#include "platform/platform.h"

namespace win32_tests {

using Text = std::u16string;

inline const wchar_t* w(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline Text t(const wchar_t* text) { return Text(reinterpret_cast<const char16_t*>(text)); }

inline Text join(const Text& folder, const Text& name) {
    return folder.back() == u'\\' ? folder + name : folder + u'\\' + name;
}

// A file decoded in the ANSI code page, with the duplicate codes it met.
struct TextRead {
    platform::FileStatus status = platform::FileStatus::ok;
    Text text;
    std::vector<text::DuplicateCodeAt> duplicates;
};

inline TextRead read_text(const Text& name, unsigned long long limit = ~0ull) {
    platform::FileRead read = platform::read_file(name, limit);
    TextRead result{read.status, {}, {}};
    if (read.status == platform::FileStatus::ok)
        result.text = text::decode(std::move(read.bytes), platform::default_charset(), &result.duplicates);
    return result;
}

// The pieces encoded in the ANSI code page (with `duplicates`' codes) in place of the file's
// content; nothing when the code page cannot hold them.
inline std::optional<platform::FileStatus> write_text(const Text& name, std::initializer_list<std::u16string_view> pieces,
                                                      const text::DuplicateCodes& duplicates = {}) {
    Text whole;
    for (std::u16string_view piece : pieces) whole += piece;
    std::string bytes;
    if (!duplicates.encode(whole, platform::default_charset(), bytes)) return std::nullopt;
    return core::save_file(name, bytes);
}

inline bool write_bytes(const Text& path, const std::string& bytes) {
    HANDLE file = CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

inline std::optional<std::string> read_bytes(const Text& path) {
    HANDLE file = CreateFileW(w(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// The names in a folder, sorted: what a save left beside its file.
inline std::vector<Text> names_in(const Text& folder) {
    std::vector<Text> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(w(join(folder, u"*")), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const Text name = t(found.cFileName);
        if (name != u"." && name != u"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a folder and everything in it, read-only files included.
inline void remove_tree(const Text& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(w(join(folder, u"*")), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const Text name = t(found.cFileName);
            if (name == u"." || name == u"..") continue;
            const Text path = join(folder, name);
            SetFileAttributesW(w(path), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path);
            else
                DeleteFileW(w(path));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    SetFileAttributesW(w(folder), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(w(folder));
}

// A fresh, empty folder under C:\, named after the process so that tests run side by
// side never meet.
inline Text fresh_folder(const Text& stem) {
    static int counter = 0;
    const std::wstring name = L"C:\\mavo-" + std::wstring(w(stem)) + L"-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++counter);
    const Text folder = t(name.c_str());
    remove_tree(folder);
    CreateDirectoryW(w(folder), nullptr);
    return folder;
}

inline Text program_folder() {
    wchar_t path[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    Text text = t(path);
    return text.substr(0, text.rfind(u'\\'));
}

// ---- The stand-in compiler (tests/tools/stand_in.cpp)

struct Record {
    Text folder;
    Text program;
    std::vector<Text> arguments;
};

// Every launch recorded in `file`, waiting up to `patience` until `expected` are there.
inline std::vector<Record> stand_in_records(const Text& file, std::size_t expected,
                                            std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::vector<Record> records;
        const std::string bytes = read_bytes(file).value_or("");
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = bytes.substr(start, end - start);
            std::wstring wide(line.size(), L'\0');
            wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
                CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), static_cast<int>(wide.size()))));
            std::vector<Text> fields;
            std::size_t from = 0;
            for (std::size_t to; (to = wide.find(L'\x1f', from)) != std::wstring::npos; from = to + 1)
                fields.push_back(t(wide.substr(from, to - from).c_str()));
            fields.push_back(t(wide.substr(from).c_str()));
            Record record{fields[0], fields.size() > 1 ? fields[1] : Text(), {}};
            if (fields.size() > 2) record.arguments.assign(fields.begin() + 2, fields.end());
            records.push_back(record);
        }
        if (records.size() >= expected || std::chrono::steady_clock::now() >= give_up) return records;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// ---- The console waiters a compiler launch leaves (this same program, started again)

inline std::vector<DWORD> console_waiters() {
    wchar_t path[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    const wchar_t* self = wcsrchr(path, L'\\') ? wcsrchr(path, L'\\') + 1 : path;
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiW(entry.szExeFile, self) == 0)
            found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

// A key pressed in the console of process `id`, as the user would.
inline bool press_key_in_console_of(DWORD id) {
    FreeConsole();
    if (!AttachConsole(id)) return false;
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD keys[2]{};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L' ';
    }
    DWORD written = 0;
    const bool ok = in != INVALID_HANDLE_VALUE && WriteConsoleInputW(in, keys, 2, &written) && written == 2;
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    FreeConsole();
    return ok;
}

// The text on the screen of the console of process `id`, line by line.
inline Text console_screen_of(DWORD id) {
    FreeConsole();
    if (!AttachConsole(id)) return {};
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    Text screen;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD got = 0;
            ReadConsoleOutputCharacterW(out, line.data(), static_cast<DWORD>(line.size()), {0, y}, &got);
            const std::wstring text = line.substr(0, line.find_last_not_of(L' ') + 1);
            screen += t(text.c_str()) + u'\n';
        }
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    FreeConsole();
    return screen;
}

// Ends every waiter left, so that none outlives the test that caused it.
inline void end_console_waiters() {
    for (DWORD id : console_waiters()) {
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
}

// ---- Message boxes

struct Box {
    Text caption;
    Text text;
    int buttons = 0;
    bool icon = false;
    bool main_window_visible = false;
    int width = 0;           // the box's outer width, in pixels
    int caption_needs = 0;   // the caption in the title bar's font, and the close box
};

// While alive, every message box captioned "MAVO" that comes up on this thread is read
// and answered with OK, synchronously: the box's own loop takes the posted OK.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(std::function<bool()> main_window_visible = {})
        : visible_(std::move(main_window_visible)) {
        current() = this;
        hook_ = SetWindowsHookExW(WH_CBT, on_cbt, nullptr, GetCurrentThreadId());
    }
    ~MessageBoxAnswerer() {
        UnhookWindowsHookEx(hook_);
        current() = nullptr;
    }
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    std::vector<Box> take() {
        std::vector<Box> taken;
        taken.swap(boxes_);
        return taken;
    }

private:
    static MessageBoxAnswerer*& current() {
        static MessageBoxAnswerer* instance = nullptr;
        return instance;
    }

    static int caption_needs(HWND box, const wchar_t* caption) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
        HDC dc = GetDC(box);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, caption, lstrlenW(caption), &size);
        SelectObject(dc, old);
        ReleaseDC(box, dc);
        DeleteObject(font);
        return size.cx + GetSystemMetrics(SM_CXSIZE);
    }

    static BOOL CALLBACK read_child(HWND child, LPARAM data) {
        auto* box = reinterpret_cast<Box*>(data);
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (lstrcmpiW(name, L"Button") == 0) ++box->buttons;
        if (lstrcmpiW(name, L"Static") == 0) {
            if (SendMessageW(child, STM_GETICON, 0, 0) != 0) box->icon = true;
            wchar_t text[1024] = {};
            GetWindowTextW(child, text, 1024);
            if (text[0]) box->text = t(text);
        }
        return TRUE;
    }

    static LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
        MessageBoxAnswerer* self = current();
        if (code == HCBT_ACTIVATE && self) {
            HWND hwnd = reinterpret_cast<HWND>(wparam);
            wchar_t name[64] = {}, caption[256] = {};
            GetClassNameW(hwnd, name, 64);
            GetWindowTextW(hwnd, caption, 256);
            // Our own windows may be dialogs too: the caption tells the box.
            if (lstrcmpW(name, L"#32770") == 0 && lstrcmpW(caption, L"MAVO") == 0) {
                Box box;
                box.caption = t(caption);
                EnumChildWindows(hwnd, read_child, reinterpret_cast<LPARAM>(&box));
                box.main_window_visible = self->visible_ && self->visible_();
                RECT outer{};
                GetWindowRect(hwnd, &outer);
                box.width = outer.right - outer.left;
                box.caption_needs = caption_needs(hwnd, caption);
                self->boxes_.push_back(box);
                PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
            }
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    HHOOK hook_ = nullptr;
    std::function<bool()> visible_;
    std::vector<Box> boxes_;
};

}  // namespace win32_tests

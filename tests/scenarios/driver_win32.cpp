// The scenario suite's driver for the Windows programs: input goes in as the messages
// Windows itself sends (WM_COMMAND from the menu, BM_CLICK, list notifications,
// WM_SETTEXT, WM_SYSCOMMAND), what the user sees is read off the native controls, and
// message boxes are answered by a CBT hook. The world is a fresh folder under C:\.
#include <optional>
#include <stdexcept>

#include "core/state.h"
#include "platform/platform.h"
#include "tests/support/win32/win32_testing.h"
#include "tests/scenarios/driver.h"
#include "tests/support/win32/support.h"
#include "ui/ui.h"

#ifndef MAVO_PROMPT_PROGRAM
#error "MAVO_PROMPT_PROGRAM names the program's command prompt"
#endif

namespace scenarios {
namespace {

using namespace win32_tests;
namespace seam = platform::win32::testing;

std::string narrow(const Text& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Every lookup or setup failure in the driver ends here, so a scenario stops with one exception
// that names both what failed and the path or control involved.
[[noreturn]] void fail(const std::string& what, const Text& name) {
    throw std::runtime_error("win32 driver: " + what + ": " + narrow(name));
}

// Reads a capability of the whole screen's device context, such as LOGPIXELSX, and releases the
// context before returning, so each call costs one GetDC and ReleaseDC pair.
int dpi(int index) {
    HDC screen = GetDC(nullptr);
    const int value = GetDeviceCaps(screen, index);
    ReleaseDC(nullptr, screen);
    return value;
}
// Twips are 1440 to the inch: at 96 dpi, 100 pixels gives MulDiv(100, 1440, 96) = 1500 twips, with
// MulDiv rounding instead of truncating.
int x_twips(int pixels) { return MulDiv(pixels, 1440, dpi(LOGPIXELSX)); }
int y_twips(int pixels) { return MulDiv(pixels, 1440, dpi(LOGPIXELSY)); }

// Trailing backslashes are dropped, but never below three characters, so "C:\" keeps its own; the
// ordinal compare then ignores case, making "C:\work\" and "c:\WORK" equal.
bool same_path(const Text& a, const Text& b) {
    auto trimmed = [](Text p) {
        while (p.size() > 3 && p.back() == u'\\') p.pop_back();
        return p;
    };
    const Text x = trimmed(a), y = trimmed(b);
    return CompareStringOrdinal(w(x), static_cast<int>(x.size()), w(y), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

// The buffer holds one extra unit for the terminator that GetWindowTextW writes; converting from
// c_str stops at the first null.
Text window_text(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(hwnd, buffer.data(), length + 1);
    return t(buffer.c_str());
}

// Serves list boxes and combo boxes alike, since the caller passes the count, length and text
// messages that fit the control; each line gets a buffer of its reported length plus one.
std::vector<Text> list_lines(HWND list, UINT count_message, UINT length_message, UINT text_message) {
    std::vector<Text> lines;
    const LRESULT count = SendMessageW(list, count_message, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring line(static_cast<std::size_t>(SendMessageW(list, length_message, static_cast<WPARAM>(i), 0)) + 1, L'\0');
        SendMessageW(list, text_message, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        lines.push_back(t(line.c_str()));
    }
    return lines;
}

// The folder behind each line of the folder list, read off its indentation: two spaces
// a level, the drive's root on the first line.
std::vector<std::pair<std::size_t, Text>> folder_tree(HWND list) {
    std::vector<std::pair<std::size_t, Text>> tree;
    std::vector<Text> chain;
    for (const Text& line : list_lines(list, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT)) {
        const std::size_t spaces = line.find_first_not_of(u' ');
        const std::size_t level = spaces / 2;
        // Resizing to the line's level keeps only its ancestors. For "C:\", "  work", "    src"
        // the levels are 0, 1 and 2, and a later line at level 1 drops "C:\work" before its own
        // path is pushed.
        chain.resize(level);
        Text path = level == 0 ? Text() : chain.back();
        const Text name = line.substr(spaces);
        // A parent already ending in a backslash (the root "C:\") takes the name directly, so the
        // paths become "C:\work" and "C:\work\src" without doubled separators.
        path = path.empty() ? name : (path.back() == u'\\' ? path + name : path + u'\\' + name);
        chain.push_back(path);
        tree.emplace_back(level, path);
    }
    return tree;
}

class Win32Driver : public Driver {
public:
    // The answerer is given a test for whether Form1 exists and is visible; each answered box
    // records that answer as main_window_visible.
    Win32Driver()
        : answerer_([this] {
              HWND main = seam::window_handle(u"Form1");
              return main && IsWindowVisible(main);
          }) {
        // This must be set before the launch observer below, which takes its program from
        // command_interpreter(core::prompt_program).
        core::prompt_program = MAVO_PROMPT_PROGRAM;
        seam::reset_program();
        work_ = fresh_folder(u"scenario");
        records_ = fresh_folder(u"records");
        SetEnvironmentVariableW(L"MAVO_STAND_IN_RECORD", w(join(records_, u"launches.txt")));
        // The command prompt is recorded, never opened: command.com is not there to run.
        seam::set_launch_observer(platform::command_interpreter(core::prompt_program), [this](const Text& program, const std::vector<Text>& args) {
            // Each recorded prompt keeps the current folder at launch time, which the constructor
            // sets to the work folder.
            prompts_.push_back({program, args, platform::current_folder()});
            return 4242LL;
        });
        platform::set_current_folder(work_);
    }

    ~Win32Driver() override {
        // The program is ended and its pending messages pumped before the seam is reset, so its
        // closing runs while its windows still exist.
        platform::end_program();
        seam::process_pending_messages();
        seam::reset_program();
        seam::set_launch_observer(u"", nullptr);
        end_console_waiters();
        SetEnvironmentVariableW(L"MAVO_STAND_IN_RECORD", nullptr);
        // Windows cannot remove a folder that is some process's current directory, so the current
        // directory moves to the drive root before the trees are removed.
        SetCurrentDirectoryW(L"C:\\");
        for (const Text& file : outside_) {
            // DeleteFileW fails on a read-only file, so the attribute is cleared first for files
            // that make_unwritable may have marked.
            SetFileAttributesW(w(file), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(w(file));
        }
        remove_tree(work_);
        remove_tree(records_);
    }

    // ---- The world

    Text work_folder() override { return work_; }
    void make_folder(const Text& path) override {
        if (!CreateDirectoryW(w(path), nullptr)) fail("cannot make folder", path);
    }
    void write_file(const Text& path, const std::string& bytes) override {
        if (!write_bytes(path, bytes)) fail("cannot write", path);
        // This is a prefix test (rfind at position 0) and is case-sensitive; files whose paths
        // fall outside the work folder are remembered so the destructor can delete them.
        if (path.rfind(work_, 0) != 0) outside_.push_back(path);
    }
    std::optional<std::string> read_file(const Text& path) override { return read_bytes(path); }
    // Windows has no run bit: what runs is what the file is.
    void make_runnable(const Text&) override {}
    void make_unwritable(const Text& path) override {
        const DWORD attributes = GetFileAttributesW(w(path));
        // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is cleared before READONLY is
        // added.
        SetFileAttributesW(w(path), (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY);
    }
    // The folder is removed, so any later attempt to read it fails because it no longer exists.
    void make_unreadable_folder(const Text& path) override { RemoveDirectoryW(w(path)); }
    std::optional<Text> writable_drive_root() override { return u"C:\\"; }

    std::optional<Text> unreadable_drive() override {
        // Our Wine session maps Q: to a file, which no folder can be read from.
        const Text drive = u"Q:";
        // Bit 16 ('Q' - 'A') of the drive mask; with no Q: drive, or with a search that lists an
        // entry, there is no unreadable drive to offer.
        if (!(GetLogicalDrives() & (1u << (u'Q' - u'A')))) return std::nullopt;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(L"Q:\\*", &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            return std::nullopt;
        }
        return drive;
    }

    void install_compiler(const Text& path) override {
        // FALSE lets the copy overwrite a file already at the path.
        if (!CopyFileW(w(join(program_folder(), u"mavo_stand_in.exe")), w(path), FALSE))
            fail("cannot install the stand-in at", path);
    }

    std::vector<Launch> compiler_launches(std::size_t expected) override {
        std::vector<Launch> launches;
        // The expected count is passed through to stand_in_records, which reads the launches file.
        for (const Record& r : stand_in_records(join(records_, u"launches.txt"), expected))
            launches.push_back({r.program, r.arguments, r.folder});
        return launches;
    }
    std::vector<Launch> prompt_launches() override { return prompts_; }

    // ---- The program

    void start() override {
        // Pumps after starting, so the windows and any start-up box exist before the first check.
        ui::start_program();
        settle();
    }
    void start_with(const std::vector<Text>& arguments) override {
        // The arguments go to the seam before start, which is when the program reads them.
        seam::set_program_arguments(arguments);
        start();
    }

    // ---- Input

    void choose_menu(const Text& title, const Text& item) override {
        // Menus are matched by their shown text, as menu_string gives it; the first matching title
        // and item win, and no match fails.
        HWND main = window(u"Form1");
        HMENU bar = GetMenu(main);
        for (int i = 0; i < GetMenuItemCount(bar); ++i) {
            if (menu_string(bar, i) != title) continue;
            HMENU popup = GetSubMenu(bar, i);
            for (int j = 0; j < GetMenuItemCount(popup); ++j) {
                if (menu_string(popup, j) != item) continue;
                // Clicking the menu bar puts its window in front, as the user's click would.
                activate(main);
                // Posted rather than sent, so the command runs from the queue during settle, as a
                // real menu click would.
                PostMessageW(main, WM_COMMAND, MAKEWPARAM(GetMenuItemID(popup, j), 0), 0);
                settle();
                return;
            }
        }
        fail("no menu item", title + u" / " + item);
    }

    void press(const Text& window_name, const Text& button) override {
        // The window is brought forward first; BM_CLICK then makes the button send its own
        // notification to that window.
        activate(window(window_name));
        SendMessageW(control(window_name, button), BM_CLICK, 0, 0);
        settle();
    }

    void type_text(const Text& window_name, const Text& box, const Text& text) override {
        // WM_SETTEXT replaces the box's whole text at once.
        SendMessageW(control(window_name, box), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w(text)));
        settle();
    }

    void pick_drive(const Text& window_name, const Text& drive) override {
        HWND combo = control(window_name, u"Drive1");
        // A start index of -1 searches the whole list for an exact, case-insensitive match.
        const LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(w(drive)));
        if (index == CB_ERR) fail("no drive", drive);
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // CB_SETCURSEL sends no notification of its own, so the selection change is reported by
        // hand.
        notify(combo, CBN_SELCHANGE);
    }

    void open_folder(const Text& window_name, const Text& folder) override {
        HWND list = control(window_name, u"Dir1");
        const auto tree = folder_tree(list);
        for (std::size_t i = 0; i < tree.size(); ++i) {
            if (!same_path(tree[i].second, folder)) continue;
            // Indexes in the tree match the list's lines because folder_tree reads them in order;
            // LB_SETCURSEL does not notify, so the double-click is sent explicitly.
            SendMessageW(list, LB_SETCURSEL, i, 0);
            notify(list, LBN_DBLCLK);
            return;
        }
        fail("no such folder in the list", folder);
    }

    void click_file(const Text& window_name, const Text& name) override {
        select_file(window_name, name);
        notify(control(window_name, u"File1"), LBN_SELCHANGE);
    }

    void double_click_file(const Text& window_name, const Text& name) override {
        click_file(window_name, name);
        // The list is looked up again without failing, because handling the click may already have
        // closed the dialog.
        if (HWND list = seam::control_handle(window_name, u"File1")) notify(list, LBN_DBLCLK);
    }

    void close_box(const Text& window_name) override {
        SendMessageW(window(window_name), WM_SYSCOMMAND, SC_CLOSE, 0);
        settle();
    }

    void resize_by(const Text& window_name, int dx, int dy) override {
        HWND hwnd = window(window_name);
        RECT r{};
        GetWindowRect(hwnd, &r);
        // dx and dy are in twips and are turned into pixels (1440 twips is 96 pixels at 96 dpi);
        // each size is clamped at zero.
        const int width = std::max(0L, r.right - r.left + MulDiv(dx, dpi(LOGPIXELSX), 1440));
        const int height = std::max(0L, r.bottom - r.top + MulDiv(dy, dpi(LOGPIXELSY), 1440));
        SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        settle();
    }

    void press_key(const Text& window_name, const Text& name, Key key) override {
        focus_on(window_name, name);
        // Enter, Escape and Space are sent as ordinary keys; every other key in Key is sent as
        // extended, so it comes from the arrow block rather than the keypad.
        const bool navigation = key != Key::enter && key != Key::escape && key != Key::space;
        type_keys({{virtual_key(key), navigation}});
    }

    void press_letter(const Text& window_name, const Text& name, char16_t letter, bool alt) override {
        focus_on(window_name, name);
        // The low byte of VkKeyScanW is the virtual key; the shift-state byte is dropped, so the
        // letter goes out unshifted.
        const WORD vk = static_cast<WORD>(LOBYTE(VkKeyScanW(static_cast<wchar_t>(letter))));
        if (alt)
            type_keys({{VK_MENU, false, true}, {vk, false}, {VK_MENU, false, false}});
        else
            type_keys({{vk, false}});
    }

    // ---- What the user sees

    std::vector<ShownMessage> take_messages() override {
        std::vector<ShownMessage> shown;
        // Each box the hook answered becomes a ShownMessage, keeping whether the main window was
        // visible at that moment.
        for (const Box& box : answerer_.take()) shown.push_back({box.caption, box.text, box.main_window_visible});
        return shown;
    }
    Text caption(const Text& window_name) override { return window_text(window(window_name)); }
    Text text(const Text& window_name, const Text& box) override { return window_text(control(window_name, box)); }
    Size outer_size(const Text& window_name) override { return size_of(window(window_name)); }
    Point position(const Text& window_name) override {
        RECT r{};
        GetWindowRect(window(window_name), &r);
        // Screen pixels of the top-left corner, converted to twips.
        return {x_twips(r.left), y_twips(r.top)};
    }
    Size screen_size() override {
        return {x_twips(GetSystemMetrics(SM_CXSCREEN)), y_twips(GetSystemMetrics(SM_CYSCREEN))};
    }
    Size control_size(const Text& window_name, const Text& name) override {
        return size_of(control(window_name, name));
    }
    Text folder_list_path(const Text& window_name) override {
        // The folder shown open is the highlighted line.
        HWND list = control(window_name, u"Dir1");
        const auto tree = folder_tree(list);
        const LRESULT line = SendMessageW(list, LB_GETCURSEL, 0, 0);
        // LB_GETCURSEL gives a negative value when no line is selected, which is reported as an
        // empty path.
        return line < 0 ? Text() : tree.at(static_cast<std::size_t>(line)).second;
    }
    std::vector<Text> file_list_names(const Text& window_name) override {
        return list_lines(control(window_name, u"File1"), LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
    }
    Text drive_list_drive(const Text& window_name) override {
        HWND combo = control(window_name, u"Drive1");
        const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (index == CB_ERR) return {};
        const Text item = list_lines(combo, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT).at(static_cast<std::size_t>(index));
        // Only the item's first letter is kept, upper-cased and followed by a colon: an item
        // beginning with 'c' gives "C:".
        return Text{static_cast<char16_t>(towupper(item.at(0))), u':'};
    }
    Text current_folder() override { return platform::current_folder(); }

    std::vector<Text> open_windows() override {
        std::vector<Text> names;
        // Lists only the windows the seam knows by name that are currently visible.
        for (const Text& name : seam::window_names())
            if (IsWindowVisible(seam::window_handle(name))) names.push_back(name);
        return names;
    }

    Text front_window() override {
        const std::vector<Text> ours = seam::window_names();
        // Walks the desktop's z-order from the top; the first visible window that is one of ours
        // wins, and windows of other processes are passed over.
        for (HWND hwnd = GetTopWindow(nullptr); hwnd; hwnd = GetWindow(hwnd, GW_HWNDNEXT)) {
            if (!IsWindowVisible(hwnd)) continue;
            for (const Text& name : ours)
                if (seam::window_handle(name) == hwnd) return name;
        }
        return {};
    }

    // Pumps pending messages and reports the program ended once the pump returns false.
    bool program_ended() override { return !seam::process_pending_messages(); }

    Focus focus() override {
        const Text active = seam::names_of(GetActiveWindow()).first;
        if (active.empty()) return {};
        const auto [window, control] = seam::names_of(GetFocus());
        // The focused control is reported only when it belongs to the active window; otherwise the
        // control is empty.
        return {active, window == active ? control : Text()};
    }

private:
    // Runs what the input set off, as the program's own loop would.
    void settle() { seam::process_pending_messages(); }

    HWND window(const Text& name) {
        HWND hwnd = seam::window_handle(name);
        if (!hwnd) fail("no window", name);
        return hwnd;
    }
    HWND control(const Text& window_name, const Text& name) {
        HWND hwnd = seam::control_handle(window_name, name);
        if (!hwnd) fail("no control", window_name + u"." + name);
        return hwnd;
    }

    static void activate(HWND hwnd) {
        // Puts the window at the top of the z-order, then asks for the foreground.
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(hwnd);
    }

    // A control tells its window what the user did, as Windows does.
    void notify(HWND control, WORD code) {
        HWND parent = GetParent(control);
        activate(parent);
        // The control's ID goes in the low word, the notification code in the high word and its
        // handle in lParam, the layout Windows uses for control notifications.
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
        settle();
    }

    void select_file(const Text& window_name, const Text& name) {
        HWND list = control(window_name, u"File1");
        const auto names = list_lines(list, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Names must match exactly, including case; LB_SETCURSEL alone sends no notification.
            if (names[i] != name) continue;
            SendMessageW(list, LB_SETCURSEL, i, 0);
            return;
        }
        fail("no such file in the list", name);
    }

    // The window comes forward and the control takes the keys, as a click gives them.
    void focus_on(const Text& window_name, const Text& name) {
        HWND target = control(window_name, name);
        activate(window(window_name));
        // Pumping between activation and SetFocus lets the activation's messages be handled before
        // the focus moves.
        settle();
        SetFocus(target);
        settle();
    }

    static WORD virtual_key(Key key) {
        switch (key) {
            case Key::enter: return VK_RETURN;
            case Key::escape: return VK_ESCAPE;
            case Key::space: return VK_SPACE;
            case Key::up: return VK_UP;
            case Key::down: return VK_DOWN;
            case Key::home: return VK_HOME;
            case Key::end: return VK_END;
            case Key::page_up: return VK_PRIOR;
            case Key::page_down: return VK_NEXT;
        }
        // Reached only for a value outside the listed keys, and then gives 0.
        return 0;
    }

    // One key for type_keys: which virtual key, whether it is extended, and whether it goes down,
    // up or both.
    struct Stroke {
        WORD vk;
        bool extended;          // the arrows and the keys above them, not the keypad's
        std::optional<bool> down;  // only down or only up (a key held); else both
    };

    // Keys through the input queue, as a keyboard gives them; returns once the program
    // has taken them all.
    void type_keys(std::initializer_list<Stroke> strokes) {
        std::vector<INPUT> inputs;
        for (const Stroke& stroke : strokes) {
            // Each stroke becomes a down event followed by an up event, unless `down` keeps only
            // one of them.
            for (bool down : {true, false}) {
                if (stroke.down && *stroke.down != down) continue;
                INPUT input{};
                input.type = INPUT_KEYBOARD;
                input.ki.wVk = stroke.vk;
                // The scan code is filled in from the virtual key, so both parts of the event
                // agree.
                input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(stroke.vk, MAPVK_VK_TO_VSC));
                input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (stroke.extended ? KEYEVENTF_EXTENDEDKEY : 0);
                inputs.push_back(input);
            }
        }
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        // SendInput only queues the events; pumping repeats until the queue reports no pending
        // input, at most 100 rounds with a 5 ms sleep between them (about half a second in all).
        for (int i = 0; i < 100; ++i) {
            settle();
            if (!HIWORD(GetQueueStatus(QS_ALLINPUT))) break;
            Sleep(5);
        }
        settle();
    }

    static Text menu_string(HMENU menu, int position) {
        wchar_t caption[256] = {};
        // At most 255 characters of the caption are read, followed by a terminator.
        GetMenuStringW(menu, static_cast<UINT>(position), caption, 256, MF_BYPOSITION);
        Text shown;
        for (const wchar_t* p = caption; *p; ++p) {
            // A single '&' is kept as written; only a doubled "&&" is reduced, so "Save && Quit"
            // reads as "Save & Quit".
            if (*p == L'&' && p[1] == L'&') ++p;  // "&&" shows as "&"
            shown += static_cast<char16_t>(*p);
        }
        return shown;
    }

    static Size size_of(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        // The outer rectangle, frame included, in twips.
        return {x_twips(r.right - r.left), y_twips(r.bottom - r.top)};
    }

    MessageBoxAnswerer answerer_;
    Text work_;
    Text records_;
    // Files written outside the work folder, which the destructor deletes.
    std::vector<Text> outside_;
    // Command-prompt launches caught by the launch observer; they are never really run.
    std::vector<Launch> prompts_;
};

}  // namespace

// Each call builds a new driver with its own fresh folders.
std::unique_ptr<Driver> make_driver() { return std::make_unique<Win32Driver>(); }

}  // namespace scenarios

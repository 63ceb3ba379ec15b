// The Win32 backend on a real (Wine) Windows: the native windows and controls.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>
#include <functional>

#include "platform/platform.h"
#include "tests/platform/win32/fixture.h"
#include "tests/support/win32/support.h"
#include "tests/support/win32/win32_testing.h"

namespace {

using namespace win32_tests;
namespace testing_seam = platform::win32::testing;

class Windows : public Win32 {
protected:
    void TearDown() override {
        platform::end_program();
        testing_seam::process_pending_messages();
        testing_seam::reset_program();
        Win32::TearDown();
    }
    static RECT client_of(HWND hwnd) {
        RECT r{};
        GetClientRect(hwnd, &r);
        return r;
    }
    static int px_x(int twips) {
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        return MulDiv(twips, dpi, 1440);
    }
};

TEST_F(Windows, FramesSizesAndTheMenuBarAreNative) {
    int clicks = 0;
    platform::Window* main = platform::create_window({u"Form1", u"Borland C++ Compiler 5.5", {7815, 4995}}, {});
    platform::set_menu(main, {{u"menu_file", u"file", {{u"menu_new", u"new", [&] { ++clicks; }}}},
                              {u"menu_x", u"a&b", {{u"menu_y", u"y", nullptr}}}});
    platform::Window* tool =
        platform::create_window({u"Form2", u"file open", {4680, 3510}, platform::Frame::tool}, {});
    HWND main_hwnd = testing_seam::window_handle(u"Form1");
    HWND tool_hwnd = testing_seam::window_handle(u"Form2");

    const RECT client = client_of(main_hwnd);
    EXPECT_EQ(client.right, px_x(7815));
    EXPECT_EQ(client.bottom, px_x(4995));
    EXPECT_EQ(client_of(tool_hwnd).right, px_x(4680));
    const LONG main_style = GetWindowLongW(main_hwnd, GWL_STYLE);
    EXPECT_TRUE(main_style & WS_THICKFRAME);
    EXPECT_TRUE(main_style & WS_MAXIMIZEBOX);
    const LONG tool_style = GetWindowLongW(tool_hwnd, GWL_STYLE);
    EXPECT_FALSE(tool_style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX));
    EXPECT_TRUE(tool_style & WS_SYSMENU);
    EXPECT_TRUE(GetWindowLongW(tool_hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    HMENU bar = GetMenu(main_hwnd);
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    wchar_t caption[32] = {};
    GetMenuStringW(bar, 1, caption, 32, MF_BYPOSITION);
    EXPECT_EQ(t(caption), u"a&&b");  // shown as "a&b", no access key
    SendMessageW(main_hwnd, WM_COMMAND, GetMenuItemID(GetSubMenu(bar, 0), 0), 0);
    EXPECT_EQ(clicks, 1);

    const platform::Size outer = platform::outer_size(main);
    RECT r{};
    GetWindowRect(main_hwnd, &r);
    EXPECT_NEAR(outer.width, (r.right - r.left) * 1440 / GetDeviceCaps(GetDC(nullptr), LOGPIXELSX), 1);
    platform::move_window(tool, 1500, 3000);
    GetWindowRect(tool_hwnd, &r);
    EXPECT_EQ(r.left, px_x(1500));
    EXPECT_EQ(platform::screen_size().width, GetSystemMetrics(SM_CXSCREEN) * 1440 / GetDeviceCaps(GetDC(nullptr), LOGPIXELSX));
}

TEST_F(Windows, TheEditorIsAnUnlimitedEditWithBothScrollBarsAndTheJapaneseFont) {
    platform::Window* window = platform::create_window({u"Form1", u"x", {7815, 4995}}, {});
    const platform::Font font{u"ＭＳ ゴシック", 9, 128};
    platform::create_text_box(window, u"Text1", {0, 0, 7815, 4995}, platform::TextBoxKind::multi_line, &font);
    HWND edit = testing_seam::control_handle(u"Form1", u"Text1");
    wchar_t name[32] = {};
    GetClassNameW(edit, name, 32);
    EXPECT_EQ(lstrcmpiW(name, L"Edit"), 0);
    const LONG style = GetWindowLongW(edit, GWL_STYLE);
    for (LONG bit : {LONG{ES_MULTILINE}, LONG{WS_HSCROLL}, LONG{WS_VSCROLL}, LONG{ES_AUTOHSCROLL}, LONG{ES_AUTOVSCROLL}})
        EXPECT_TRUE(style & bit) << bit;
    EXPECT_GE(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    LOGFONTW chosen{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), sizeof chosen, &chosen);
    EXPECT_EQ(t(chosen.lfFaceName), u"ＭＳ ゴシック");
    EXPECT_EQ(chosen.lfCharSet, SHIFTJIS_CHARSET);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(chosen.lfHeight, -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
}

// As in the Qt editor, a tab reaches the next multiple of 8 characters of the box's own
// font: where the ninth character of a line without tabs stands (and, set to 4, where the
// fifth does: the setting acts, it is not only the control's default).
TEST_F(Windows, TabsStopEveryEightCharactersOfTheEditorsFont) {
    platform::Window* window = platform::create_window({u"Form1", u"x", {7815, 4995}}, {});
    const platform::Font font{u"ＭＳ ゴシック", 9, 128};
    platform::Control* box =
        platform::create_text_box(window, u"Text1", {0, 0, 7815, 4995}, platform::TextBoxKind::multi_line, &font);
    platform::set_text(box, u"\tX\r\nabc\tX\r\nabcdefgh\tX\r\n\t\tX\r\n0123456789abcdefX\r\n");
    platform::show_window(window);
    HWND edit = testing_seam::control_handle(u"Form1", u"Text1");
    // The x of character `column` of line `line`, from the start of the line.
    const auto x_of = [&](int line, int column) {
        const LRESULT start = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
        const auto x = [&](LRESULT at) { return static_cast<short>(LOWORD(SendMessageW(edit, EM_POSFROMCHAR, at, 0))); };
        return x(start + column) - x(start);
    };
    for (int stops : {8, 4}) {
        platform::set_tab_stops(box, stops);
        testing_seam::process_pending_messages();
        EXPECT_EQ(x_of(0, 1), x_of(4, stops)) << stops;
        EXPECT_EQ(x_of(1, 4), x_of(4, stops)) << stops;
        EXPECT_EQ(x_of(2, 9), x_of(4, 8 + stops)) << stops;
        EXPECT_EQ(x_of(3, 2), x_of(4, 2 * stops)) << stops;
    }
    // Eight characters of the box's own font, averaged as Windows averages them.
    platform::set_tab_stops(box, 8);
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
    SIZE letters{};
    GetTextExtentPoint32W(dc, L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52, &letters);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    EXPECT_EQ(x_of(0, 1), 8 * ((letters.cx / 26 + 1) / 2));
}

// A left click at the centre of `hwnd`, through the input queue as a mouse would.
void click_centre_of(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    INPUT inputs[3]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    inputs[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(3, inputs, sizeof(INPUT));
}

// Runs messages for `time`, or until `done`.
void run_messages_for(std::chrono::milliseconds time, const std::function<bool()>& done = {}) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until && !(done && done())) {
        testing_seam::process_pending_messages();
        Sleep(10);
    }
}

// While a "MAVO" box shows: clicks the button, then closes the box a moment later, so
// that the box's own loop has taken the click.
struct ClickWhileTheBoxShows {
    static inline HWND button = nullptr, box = nullptr;
    static LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HCBT_ACTIVATE && !box) {
            wchar_t caption[16] = {};
            GetWindowTextW(reinterpret_cast<HWND>(wparam), caption, 16);
            if (lstrcmpW(caption, L"MAVO") == 0) {
                box = reinterpret_cast<HWND>(wparam);
                click_centre_of(button);
                SetTimer(nullptr, 0, 700, close_box);
            }
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    // A named CALLBACK, not a lambda: on 32-bit Windows a timer procedure is __stdcall,
    // which a lambda does not convert to.
    static void CALLBACK close_box(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
};

TEST_F(Windows, WhileABoxShowsAButtonOfAnotherWindowDoesNothing) {
    int pressed = 0;
    platform::Window* main = platform::create_window({u"Form1", u"main", {4500, 3000}}, {});
    platform::Window* dialog = platform::create_window({u"Form4", u"setup", {3000, 1500}, platform::Frame::tool}, {});
    platform::create_button(dialog, u"Command1", {120, 120, 1800, 600}, u"OK", [&] { ++pressed; });
    // Apart, and away from the middle of the screen and of the main window, where the box goes.
    platform::move_window(main, 0, 0);
    const platform::Size screen = platform::screen_size();
    platform::move_window(dialog, screen.width - 4500, screen.height - 3000);
    platform::show_window(dialog);
    platform::show_window(main);
    run_messages_for(std::chrono::milliseconds(300));
    HWND main_hwnd = testing_seam::window_handle(u"Form1");
    HWND dialog_hwnd = testing_seam::window_handle(u"Form4");
    HWND button = testing_seam::control_handle(u"Form4", u"Command1");

    // The click reaches the button when no box shows: the test can see a press.
    click_centre_of(button);
    run_messages_for(std::chrono::seconds(3), [&] { return pressed == 1; });
    ASSERT_EQ(pressed, 1) << "a click does not reach the button at all";

    platform::bring_to_front(main);
    run_messages_for(std::chrono::milliseconds(300));
    ClickWhileTheBoxShows::button = button;
    ClickWhileTheBoxShows::box = nullptr;
    HHOOK hook = SetWindowsHookExW(WH_CBT, ClickWhileTheBoxShows::on_cbt, nullptr, GetCurrentThreadId());
    platform::show_message(u"MAVO", u"起動エラー");
    UnhookWindowsHookEx(hook);
    ASSERT_NE(ClickWhileTheBoxShows::box, nullptr);
    run_messages_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pressed, 1) << "the dialog acted while the box showed";
    // Afterwards every window takes input again, and the one the box came from is active.
    EXPECT_TRUE(IsWindowEnabled(main_hwnd));
    EXPECT_TRUE(IsWindowEnabled(dialog_hwnd));
    EXPECT_EQ(GetActiveWindow(), main_hwnd);
}

// Whether the thread's menu loop runs: a timer (which the loop dispatches too) looks, and
// ends the loop once it saw it.
struct MenuLoopWatch {
    static inline bool entered = false;
    static void CALLBACK look(HWND, UINT, UINT_PTR, DWORD) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!entered && GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE)) {
            entered = true;
            EndMenu();
        }
    }
};

// Keys through the input queue, each down then up in the order given.
void press_keys(std::initializer_list<WORD> downs, std::initializer_list<WORD> ups) {
    std::vector<INPUT> inputs;
    for (auto [keys, flags] : {std::pair{downs, DWORD{0}}, std::pair{ups, DWORD{KEYEVENTF_KEYUP}}})
        for (WORD vk : keys) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = vk;
            input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
            input.ki.dwFlags = flags;
            inputs.push_back(input);
        }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Alt alone or F10 alone enters the menu bar, and Alt with a letter types nothing: Windows'
// own keys, which the window procedure leaves to it.
TEST_F(Windows, AltOrF10AloneEntersTheMenuBarAndAltWithALetterTypesNothing) {
    platform::Window* main = platform::create_window({u"Form1", u"main", {7815, 4995}}, {});
    platform::Control* editor =
        platform::create_text_box(main, u"Text1", {0, 0, 7815, 4995}, platform::TextBoxKind::multi_line);
    platform::set_menu(main, {{u"menu_file", u"file", {{u"menu_new", u"new", nullptr}}}});
    platform::show_window(main);
    platform::set_focus(editor);
    run_messages_for(std::chrono::milliseconds(300));
    ASSERT_EQ(GetFocus(), testing_seam::control_handle(u"Form1", u"Text1"));

    for (WORD key : {WORD{VK_MENU}, WORD{VK_F10}}) {
        MenuLoopWatch::entered = false;
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, MenuLoopWatch::look);
        press_keys({key}, {key});
        run_messages_for(std::chrono::seconds(3), [] { return MenuLoopWatch::entered; });
        KillTimer(nullptr, timer);
        EXPECT_TRUE(MenuLoopWatch::entered) << key;
        run_messages_for(std::chrono::milliseconds(200));
    }
    press_keys({VK_MENU, 'F'}, {'F', VK_MENU});
    press_keys({'X'}, {'X'});
    run_messages_for(std::chrono::milliseconds(500));
    EXPECT_EQ(platform::text(editor), u"x");
}

TEST(ErrorMode, NoSystemBoxForADriveWithoutMedia) {
    // As a program started with the system's own boxes on (the default on Windows).
    SetErrorMode(0);
    platform::run(0, nullptr, [] {});
    const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    EXPECT_EQ(GetErrorMode() & wanted, wanted);
}

TEST_F(Windows, TabFollowsCreationOrderAndEnterPressesOnlyTheFocusedButton) {
    int ok = 0, cansel = 0;
    platform::Window* dialog = platform::create_window({u"Form2", u"file open", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* box = platform::create_text_box(dialog, u"Text1", {120, 120, 4455, 270}, platform::TextBoxKind::single_line);
    platform::create_button(dialog, u"Command1", {2760, 480, 855, 255}, u"OK", [&] { ++ok; });
    platform::create_button(dialog, u"Command2", {3720, 480, 855, 255}, u"cansel", [&] { ++cansel; });
    platform::show_window(dialog);
    platform::set_focus(box);
    testing_seam::process_pending_messages();
    HWND text1 = testing_seam::control_handle(u"Form2", u"Text1");
    ASSERT_EQ(GetFocus(), text1);
    for (const char16_t* button : {u"Command1", u"Command2"}) {
        const LONG style = GetWindowLongW(testing_seam::control_handle(u"Form2", button), GWL_STYLE);
        EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
    }
    auto key = [](WPARAM vk) {
        PostMessageW(GetFocus(), WM_KEYDOWN, vk, 1);
        PostMessageW(GetFocus(), WM_KEYUP, vk, 0xC0000001);
        testing_seam::process_pending_messages();
    };
    for (WPARAM vk : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}}) key(vk);
    EXPECT_EQ(ok + cansel, 0);
    EXPECT_TRUE(platform::is_visible(dialog));
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), testing_seam::control_handle(u"Form2", u"Command1"));
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), testing_seam::control_handle(u"Form2", u"Command2"));
    // Enter presses the button that has the focus, that one alone; Esc none.
    key(VK_RETURN);
    EXPECT_EQ(cansel, 1);
    key(VK_ESCAPE);
    EXPECT_EQ(ok + cansel, 1);
    // Back in the path box, Enter still presses nothing.
    platform::set_focus(box);
    key(VK_RETURN);
    EXPECT_EQ(ok + cansel, 1);
}

TEST_F(Windows, ListsShowDrivesTheFolderTreeAndOrdinaryFilesOnly) {
    for (const Text& folder : {at(u"sub"), at(u"ソ"), at(u"sub\\deeper")}) ASSERT_TRUE(CreateDirectoryW(w(folder), nullptr));
    for (const char16_t* file : {u"b.txt", u"A.cpp", u"hidden.cpp", u"system.cpp"}) ASSERT_TRUE(write_bytes(at(file), ""));
    SetFileAttributesW(w(at(u"hidden.cpp")), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(w(at(u"system.cpp")), FILE_ATTRIBUTE_SYSTEM);
    platform::Window* dialog = platform::create_window({u"Form2", u"file open", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* drives = platform::create_drive_list(dialog, u"Drive1", {2760, 840, 1815, 300}, nullptr);
    platform::Control* folders = platform::create_folder_list(dialog, u"Dir1", {2760, 1200, 1815, 2190}, nullptr, nullptr);
    platform::Control* files = platform::create_file_list(dialog, u"File1", {120, 480, 2535, 2970}, nullptr, nullptr);

    EXPECT_EQ(platform::drive(drives), u"C:");
    HWND combo = testing_seam::control_handle(u"Form2", u"Drive1");
    EXPECT_NE(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"c:")), CB_ERR);

    auto lines = [](HWND list) {
        std::vector<Text> all;
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t line[MAX_PATH] = {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
            all.push_back(t(line));
        }
        return all;
    };
    HWND dir = testing_seam::control_handle(u"Form2", u"Dir1");
    const Text leaf = base.substr(3);
    EXPECT_EQ(lines(dir), (std::vector<Text>{u"C:\\", u"  " + leaf, u"    sub", u"    ソ"}));
    EXPECT_EQ(SendMessageW(dir, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(platform::folder_path(folders), base);
    EXPECT_EQ(lines(testing_seam::control_handle(u"Form2", u"File1")), (std::vector<Text>{u"A.cpp", u"b.txt"}));

    ASSERT_TRUE(platform::set_folder_path(folders, at(u"sub")));
    EXPECT_EQ(lines(dir), (std::vector<Text>{u"C:\\", u"  " + leaf, u"    sub", u"      deeper"}));
    ASSERT_TRUE(platform::set_file_list_path(files, at(u"sub")));
    EXPECT_TRUE(lines(testing_seam::control_handle(u"Form2", u"File1")).empty());

    // A drive letter nothing is mounted on cannot be read: the lists stay.
    const DWORD mounted = GetLogicalDrives();
    char16_t letter = u'Z';
    while (letter > u'D' && (mounted & (1u << (letter - u'A')))) --letter;
    const Text missing{letter, u':'};
    EXPECT_FALSE(platform::set_folder_path(folders, missing));
    EXPECT_FALSE(platform::set_file_list_path(files, missing + u"\\"));
    EXPECT_EQ(platform::folder_path(folders), at(u"sub"));
    EXPECT_EQ(lines(dir).size(), 4u);
}

}  // namespace

// Walks Mavont through its windows and messages for screenshots: at each sight it writes
// NAME.ready into the folder given as its argument and waits for NAME.done, while
// scripts/wine-screenshots takes the picture. Not a test: people look at the pictures.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/state.h"
#include "platform/platform.h"
#include "tests/support/win32/win32_testing.h"
#include "tests/support/win32/support.h"
#include "ui/ui.h"

namespace {

using namespace win32_tests;
namespace seam = platform::win32::testing;

Text signals;

// Pumps pending messages twenty times, 25 ms apart, about half a second, so windows a command
// opened have drawn before the next step.
void settle() {
    for (int i = 0; i < 20; ++i) {
        seam::process_pending_messages();
        Sleep(25);
    }
}

// Writes NAME.ready, then polls for NAME.done up to 400 times at 50 ms (about 20 s), pumping
// messages so windows keep painting; if done never shows, it simply goes on.
void shoot(const Text& name) {
    write_bytes(join(signals, name + u".ready"), "");
    const Text done = join(signals, name + u".done");
    for (int i = 0; i < 400 && GetFileAttributesW(w(done)) == INVALID_FILE_ATTRIBUTES; ++i) {
        seam::process_pending_messages();
        Sleep(50);
    }
}

// Shoots the next message box when it shows, then presses its OK.
void shoot_next_box(const Text& name) {
    // Runs on its own thread because the command that shows a message box does not return until
    // the box is closed; polls 200 times at 50 ms, about 10 s.
    std::thread([name] {
        for (int i = 0; i < 200; ++i) {
            // #32770 is the standard dialog window class; the title picks the program's boxes.
            if (HWND box = FindWindowW(L"#32770", L"MAVO")) {
                // Gives the box time to draw before the picture.
                Sleep(300);
                shoot(name);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(50);
        }
    }).detach();
}

// Sends the command of every item under the matching top-level caption; with no match nothing is
// sent, but it still settles.
void menu(const Text& title, const Text& item) {
    HWND main = seam::window_handle(u"Form1");
    HMENU bar = GetMenu(main);
    wchar_t caption[64];
    // Captions longer than 63 characters are cut and so never match.
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
        GetMenuStringW(bar, i, caption, 64, MF_BYPOSITION);
        if (t(caption) != title) continue;
        HMENU popup = GetSubMenu(bar, i);
        for (int j = 0; j < GetMenuItemCount(popup); ++j) {
            GetMenuStringW(popup, j, caption, 64, MF_BYPOSITION);
            if (t(caption) == item) SendMessageW(main, WM_COMMAND, GetMenuItemID(popup, j), 0);
        }
    }
    settle();
}

void type(const Text& window, const Text& box, const Text& text) {
    SendMessageW(seam::control_handle(window, box), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w(text)));
}

void press(const Text& window, const Text& button) {
    SendMessageW(seam::control_handle(window, button), BM_CLICK, 0, 0);
    settle();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // Widens byte by byte, so only an ASCII folder path comes through right.
    std::wstring folder(argv[1], argv[1] + strlen(argv[1]));
    signals = t(folder.c_str());
    core::prompt_program = u"cmd.exe";

    // A world with Japanese names in it.
    const Text work = fresh_folder(u"shots");
    CreateDirectoryW(w(join(work, u"サブフォルダ")), nullptr);
    CreateDirectoryW(w(join(work, u"bin")), nullptr);
    write_bytes(join(work, u"hello.cpp"), "");
    write_bytes(join(work, u"ソース.cpp"), "");
    platform::set_current_folder(work);

    // Armed before start, since the reminder box appears while the program starts.
    shoot_next_box(u"message-reminder");
    ui::start_program();
    settle();
    type(u"Form1", u"Text1",
         u"// こんにちは、世界: ソ 表 ① ～ ｱｲｳ\r\n#include <stdio.h>\r\n\r\nint main(void)\r\n{\r\n"
         u"    printf(\"Hello\\n\");\r\n    return 0;\r\n}\r\n");
    settle();
    shoot(u"form1-main");

    menu(u"file", u"open");
    // LB_SETCURSEL raises no notification, so the selection change is sent by hand to make Form2
    // react.
    SendMessageW(seam::control_handle(u"Form2", u"File1"), LB_SETCURSEL, 1, 0);
    SendMessageW(seam::window_handle(u"Form2"), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(seam::control_handle(u"Form2", u"File1")), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(seam::control_handle(u"Form2", u"File1")));
    settle();
    shoot(u"form2-open");
    press(u"Form2", u"Command2");

    menu(u"file", u"save");
    shoot(u"form3-save");
    press(u"Form3", u"Command2");

    shoot_next_box(u"message-setup-prompt");
    menu(u"setup", u"compiler setup");
    shoot(u"form4-setup");
    // Only the bin folder exists, no program inside it, so the later compile shows a launch error.
    type(u"Form4", u"Text1", join(work, u"bin\\bcc32.exe"));
    press(u"Form4", u"Command1");

    // Compiling before any save shows the save-first box.
    shoot_next_box(u"message-save-first");
    menu(u"compile", u"compile");
    settle();

    menu(u"file", u"save");
    type(u"Form3", u"Text1", join(work, u"ソース.cpp"));
    press(u"Form3", u"Command1");
    shoot_next_box(u"message-launch-error");
    menu(u"compile", u"compile");
    settle();

    menu(u"file", u"open");
    // This file is never made, so opening it shows the cannot-open box.
    type(u"Form2", u"Text1", join(work, u"ない.cpp"));
    shoot_next_box(u"message-cannot-open");
    press(u"Form2", u"Command1");
    settle();

    platform::end_program();
    seam::process_pending_messages();
    // Leaves the work folder first, because Windows will not remove a folder that is some
    // process's current directory.
    SetCurrentDirectoryW(L"C:\\");
    remove_tree(work);
    return 0;
}

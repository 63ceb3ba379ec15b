// The Win32 backend on a real (Wine) Windows: code page 932 both ways and losslessly,
// files and folders with Japanese names, all-or-nothing saves, launches as the C runtime
// parses them, the message box, and the native windows and controls.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/cp932/duplicates.h"
#include "platform/platform.h"
#include "platform/win32/win32_testing.h"
#include "tests/win32/support.h"

namespace {

using namespace win32_tests;
using platform::FileStatus;
namespace testing_seam = platform::win32::testing;

// Each test in a fresh folder under C:\, which is also the working folder.
class Win32 : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        base = fresh_folder(u"win32");
        ASSERT_TRUE(platform::set_current_folder(base));
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_);
        remove_tree(base);
    }
    Text at(const Text& name) const { return join(base, name); }

    Text base;

private:
    wchar_t previous_[MAX_PATH] = {};
};

TEST(Host, RunsInCodePage932WithAJapaneseUserLocale) {
    // Without the ja_JP locale Wine falls back to 1252 silently: fail loudly instead.
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
}

// ---- Code page

struct CodePageCase {
    const char* name;
    std::string bytes;
    Text text;
};

class CodePage : public Win32, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(CodePage, ReadsAsTextAndWritesBackTheSameBytes) {
    const CodePageCase& c = GetParam();
    ASSERT_TRUE(write_bytes(at(u"in.txt"), c.bytes));
    const platform::ReadResult read = platform::read_text_file(at(u"in.txt"));
    ASSERT_EQ(read.status, FileStatus::ok);
    EXPECT_EQ(read.text, c.text);
    ASSERT_EQ(platform::write_text_file(at(u"out.txt"), {c.text}), FileStatus::ok);
    EXPECT_EQ(read_bytes(at(u"out.txt")), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePage,
    ::testing::Values(
        // Trail bytes 0x5C (ソ 表), a NEC special (①), the full-width tilde, half-width kana.
        CodePageCase{"Japanese", "\x83\x5C\x95\x5C\x87\x40\x81\x60\xB1\r\n", u"ソ表①～ｱ\r\n"},
        CodePageCase{"LineEndsAsTheyAre", "a\r\nb\rc\n", u"a\r\nb\rc\n"},
        CodePageCase{"Empty", "", u""},
        // A lead byte before a byte that cannot trail: the lead is escaped, the space kept.
        CodePageCase{"LeadBeforeSpace", "\x81\x20", u"\xDC81 "},
        CodePageCase{"LeadBeforeInvalidTrail", "\x82\xA0\x81\x7F\x82\xA2", u"あ\xDC81\x7Fい"},
        // Bytes that are no character of 932 although Windows maps them to private use.
        CodePageCase{"UndefinedSingles", "\x80\xA0\xFD\xFE\xFF", u"\xDC80\xDCA0\xDCFD\xDCFE\xDCFF"},
        CodePageCase{"TruncatedLeadAtTheEnd", "\x83\x5C\x83", u"ソ\xDC83"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Win32, TextTheCodePageCannotHoldWritesNothing) {
    ASSERT_TRUE(write_bytes(at(u"old.txt"), "old\r\n"));
    // The last: a carried byte that would join the next one (81 40 reads as U+3000).
    for (const Text& text : {Text(u"€"), Text(u"한국"), Text(u"😀"), Text(u"a\xD800" u"b"), Text(u"\xD800\xDC80"),
                             Text(u"\xDC81@")}) {
        EXPECT_EQ(platform::write_text_file(at(u"old.txt"), {u"ok ", text}), FileStatus::unencodable);
        EXPECT_EQ(platform::write_text_file(at(u"new.txt"), {text, u"\r\n"}), FileStatus::unencodable);
    }
    EXPECT_EQ(read_bytes(at(u"old.txt")), "old\r\n");
    EXPECT_FALSE(read_bytes(at(u"new.txt")));
}

// The duplicate codes' table is Windows' own: each entry reads as its character, which
// Windows writes as the usual code; every other two-byte code comes back as itself.
TEST(Cp932Duplicates, TableIsWhatWindowsDoes) {
    std::size_t differing = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsDBCSLeadByteEx(932, static_cast<BYTE>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t character = 0;
            if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, code, 2, &character, 1) != 1) continue;
            char back[4] = {};
            BOOL used_default = FALSE;
            const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &character, 1, back, 4, nullptr, &used_default);
            ASSERT_EQ(length, 2) << std::hex << lead << trail;
            const auto usual = static_cast<std::uint16_t>(static_cast<unsigned char>(back[0]) << 8 | static_cast<unsigned char>(back[1]));
            const platform::cp932::Duplicate* d = platform::cp932::duplicate_at(static_cast<std::uint16_t>(lead << 8 | trail));
            if (usual == (lead << 8 | trail)) {
                EXPECT_EQ(d, nullptr) << std::hex << lead << trail;
                continue;
            }
            ++differing;
            ASSERT_NE(d, nullptr) << std::hex << lead << trail;
            EXPECT_EQ(d->character, static_cast<char16_t>(character)) << std::hex << lead << trail;
            EXPECT_EQ(d->usual, usual) << std::hex << lead << trail;
        }
    }
    EXPECT_EQ(differing, platform::cp932::duplicates().size());
}

// The faults seen: duplicates of each block, a UTF-8 file read in code page 932 (Hangul
// landing on a duplicate), a duplicate after an escaped byte, one character in three
// forms. Each file comes back byte for byte with the encoding it was read with.
TEST_F(Win32, DuplicateCodesComeBackByteForByte) {
    const std::string files[] = {
        "\xED\x40\x87\x90\xEE\xF9\xFA\x4A\r\n",
        "\xED\x95\x9C \xEA\xB5\xAD\xEC\x96\xB4\r\n",
        "\xEE\xED\x40",
        "// \xED\x40\r\n\x87\x9A\x81\xE6\xFA\x5B \x87\x95\xEE\xEF\xFA\x58",
    };
    for (const std::string& bytes : files) {
        ASSERT_TRUE(write_bytes(at(u"in.txt"), bytes));
        const platform::ReadResult read = platform::read_text_file(at(u"in.txt"));
        ASSERT_EQ(read.status, FileStatus::ok);
        EXPECT_FALSE(read.encoding.forms.empty());
        ASSERT_EQ(platform::write_text_file(at(u"out.txt"), {read.text}, read.encoding), FileStatus::ok);
        EXPECT_EQ(read_bytes(at(u"out.txt")), bytes);
    }
    // New text gets Windows' usual form.
    ASSERT_EQ(platform::write_text_file(at(u"new.txt"), {u"纊∵"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(at(u"new.txt")), "\xFA\x5C\x81\xE6");
}

// Shift_JIS text with every kind of character, an invalid pair now and then.
std::string big_source(std::size_t size) {
    const std::string line = "// \x83\x5C\x95\x5C\x87\x40 \xB1\xB2 comment \x81\x20 int x = 0;\r\n";
    std::string bytes;
    bytes.reserve(size + line.size());
    while (bytes.size() < size) bytes += line;
    return bytes;
}

TEST_F(Win32, LargeFilesReadAndWriteWholeAlsoThroughTheEditor) {
    platform::Window* window = platform::create_window({u"Big", u"big", {7815, 4995}}, {});
    platform::Font font;
    font.face = u"ＭＳ ゴシック";
    platform::Control* editor =
        platform::create_text_box(window, u"Text1", {0, 0, 7000, 4000}, platform::TextBoxKind::multi_line, &font);
    for (const std::size_t size : {std::size_t{70} * 1024, std::size_t{10} * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const std::string bytes = big_source(size);
        ASSERT_TRUE(write_bytes(at(u"big.cpp"), bytes));
        const platform::ReadResult read = platform::read_text_file(at(u"big.cpp"));
        ASSERT_EQ(read.status, FileStatus::ok);
        // Beyond the EDIT control's default limit of 32,767 characters.
        platform::set_text(editor, read.text);
        const Text shown = platform::text(editor);
        EXPECT_EQ(shown.size(), read.text.size());
        EXPECT_TRUE(shown == read.text);
        ASSERT_EQ(platform::write_text_file(at(u"copy.cpp"), {shown}), FileStatus::ok);
        EXPECT_TRUE(read_bytes(at(u"copy.cpp")) == bytes);
    }
    platform::close_window(window);
    testing_seam::process_pending_messages();
    testing_seam::reset_program();
}

// ---- Files and folders

TEST_F(Win32, JapaneseFolderAndFileNamesWork) {
    const Text folder = at(u"日本語 フォルダ");
    const Text inner = join(folder, u"ソ表");
    ASSERT_TRUE(CreateDirectoryW(w(folder), nullptr));
    ASSERT_TRUE(CreateDirectoryW(w(inner), nullptr));
    ASSERT_TRUE(platform::set_current_folder(inner));
    EXPECT_EQ(platform::current_folder(), inner);
    ASSERT_EQ(platform::write_text_file(u"ソース 表.cpp", {u"ｱ"}), FileStatus::ok);
    EXPECT_TRUE(platform::is_ordinary_file(u"ソース 表.cpp"));
    EXPECT_EQ(read_bytes(join(inner, u"ソース 表.cpp")), "\xB1");
    ASSERT_TRUE(platform::set_current_folder(u".."));
    EXPECT_EQ(platform::current_folder(), folder);
}

TEST_F(Win32, WorkingFolderChangesOnlyToAFolderThatCanBeEntered) {
    struct Case {
        Text folder;
        bool entered;
        Text after;
    };
    ASSERT_TRUE(CreateDirectoryW(w(at(u"sub")), nullptr));
    for (const Case& c : {Case{u"", false, base}, Case{at(u"missing"), false, base}, Case{u"sub", true, at(u"sub")},
                          Case{u"C:", true, u"C:\\"}, Case{base, true, base}}) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        EXPECT_EQ(platform::set_current_folder(c.folder), c.entered);
        EXPECT_EQ(platform::current_folder(), c.after);
    }
    EXPECT_EQ(platform::path_separator(), u'\\');
}

TEST_F(Win32, OrdinaryFilesAreNeitherFoldersNorHiddenNorSystem) {
    struct Case {
        Text name;
        DWORD attributes;  // 0: a folder
        bool ordinary;
    };
    for (const Case& c : {Case{u"plain.cpp", FILE_ATTRIBUTE_NORMAL, true},
                          Case{u"readonly.cpp", FILE_ATTRIBUTE_READONLY, true},
                          Case{u"hidden.cpp", FILE_ATTRIBUTE_HIDDEN, false},
                          Case{u"system.cpp", FILE_ATTRIBUTE_SYSTEM, false}, Case{u"folder", 0, false}}) {
        if (c.attributes == 0) {
            ASSERT_TRUE(CreateDirectoryW(w(at(c.name)), nullptr));
        } else {
            ASSERT_TRUE(write_bytes(at(c.name), "x"));
            ASSERT_TRUE(SetFileAttributesW(w(at(c.name)), c.attributes));
        }
        EXPECT_EQ(platform::is_ordinary_file(c.name), c.ordinary) << std::string(c.name.begin(), c.name.end());
    }
    EXPECT_FALSE(platform::is_ordinary_file(u"missing.cpp"));
    EXPECT_FALSE(platform::is_ordinary_file(u""));
}

std::vector<Text> names_in(const Text& folder) {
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

TEST_F(Win32, ASaveReplacesTheWholeFileKeepsItsAttributesAndLeavesNothingBehind) {
    ASSERT_TRUE(write_bytes(at(u"a.cpp"), std::string(100000, 'o')));
    ASSERT_TRUE(SetFileAttributesW(w(at(u"a.cpp")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(platform::write_text_file(at(u"a.cpp"), {u"new", u"\r\n"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(at(u"a.cpp")), "new\r\n");
    EXPECT_TRUE(GetFileAttributesW(w(at(u"a.cpp"))) & FILE_ATTRIBUTE_HIDDEN);
    ASSERT_EQ(platform::write_text_file(at(u"b.cpp"), {u"b"}), FileStatus::ok);
    EXPECT_EQ(names_in(base), (std::vector<Text>{u"a.cpp", u"b.cpp"}));
}

TEST_F(Win32, AFailedSaveLeavesTheOldFileAsItWas) {
    ASSERT_TRUE(write_bytes(at(u"locked.cpp"), "old\r\n"));
    ASSERT_TRUE(SetFileAttributesW(w(at(u"locked.cpp")), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(w(at(u"folder")), nullptr));
    for (const Text& name : {at(u"locked.cpp"), at(u"folder"), join(at(u"missing"), u"a.cpp"), Text()}) {
        EXPECT_EQ(platform::write_text_file(name, {u"new"}), FileStatus::cannot_write)
            << std::string(name.begin(), name.end());
    }
    EXPECT_EQ(read_bytes(at(u"locked.cpp")), "old\r\n");
    EXPECT_EQ(names_in(base), (std::vector<Text>{u"folder", u"locked.cpp"}));
    EXPECT_EQ(platform::read_text_file(at(u"missing.cpp")).status, FileStatus::cannot_open);
    EXPECT_EQ(platform::read_text_file(at(u"folder")).status, FileStatus::cannot_open);
}

// ---- Launching

TEST(CommandLine, QuotesEachArgumentAsTheCRuntimeParsesIt) {
    struct Case {
        Text argument, quoted;
    };
    for (const Case& c : {Case{u"a.cpp", u"a.cpp"}, Case{u"", u"\"\""}, Case{u"my file.cpp", u"\"my file.cpp\""},
                          Case{u"tab\there", u"\"tab\there\""}, Case{u"C:\\src\\", u"C:\\src\\"},
                          Case{u"C:\\my src\\", u"\"C:\\my src\\\\\""}, Case{u"say \"hi\"", u"\"say \\\"hi\\\"\""},
                          Case{u"a\\\"b", u"\"a\\\\\\\"b\""}, Case{u"ソ 表", u"\"ソ 表\""}}) {
        EXPECT_EQ(testing_seam::command_line(u"C:\\Program Files\\bcc32.exe", {c.argument}),
                  u"\"C:\\Program Files\\bcc32.exe\" " + c.quoted);
    }
    EXPECT_EQ(testing_seam::command_line(u"cmd.exe", {}), u"\"cmd.exe\"");
}

class Launch : public Win32 {
protected:
    // The stand-in compiler, copied to a folder with a space and Japanese in its name.
    Text install_stand_in() {
        const Text folder = at(u"コンパイラ 置き場");
        CreateDirectoryW(w(folder), nullptr);
        const Text program = join(folder, u"bcc32.exe");
        EXPECT_TRUE(CopyFileW(w(join(program_folder(), u"mavo_stand_in.exe")), w(program), FALSE));
        SetEnvironmentVariableW(L"MAVO_STAND_IN_RECORD", w(at(u"launches.txt")));
        return program;
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"MAVO_STAND_IN_RECORD", nullptr);
        Win32::TearDown();
    }
};

TEST_F(Launch, TheCompilerSeesOneArgumentAndItsOwnFolder) {
    const Text program = install_stand_in();
    const Text folder = program.substr(0, program.rfind(u'\\'));
    ASSERT_TRUE(platform::set_current_folder(folder));
    const Text source = u"C:\\my src\\ソース 表.cpp";
    EXPECT_NE(platform::launch_program(program, {source}), 0);
    const auto records = stand_in_records(at(u"launches.txt"), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].folder, folder);
    EXPECT_EQ(records[0].program, program);
    EXPECT_EQ(records[0].arguments, std::vector<Text>{source});
}

TEST_F(Launch, OddArgumentsArriveExactly) {
    const Text program = install_stand_in();
    const std::vector<Text> arguments{u"", u"a b", u"trail\\", u"two words\\", u"say \"hi\"", u"a\\\"b", u"\\\\server\\x y",
                                      u"日本語\\", u"tab\there"};
    EXPECT_NE(platform::launch_program(program, arguments), 0);
    const auto records = stand_in_records(at(u"launches.txt"), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments, arguments);
    EXPECT_EQ(records[0].folder, base);
}

TEST_F(Launch, NothingToStartGivesZero) {
    EXPECT_EQ(platform::launch_program(at(u"missing.exe"), {u"a.cpp"}), 0);
    EXPECT_EQ(platform::launch_program(u"", {u"a.cpp"}), 0);
    EXPECT_EQ(platform::launch_program(base, {}), 0);
}

TEST_F(Launch, TheObserverTakesItsProgramAloneAndTheInterpreterIsTheNameItself) {
    const Text program = install_stand_in();
    std::vector<Text> seen;
    testing_seam::set_launch_observer(u"cmd.exe", [&](const Text& name, const std::vector<Text>& arguments) {
        seen.push_back(name);
        seen.insert(seen.end(), arguments.begin(), arguments.end());
        return 4242LL;
    });
    EXPECT_EQ(platform::command_interpreter(u"cmd.exe"), u"cmd.exe");
    EXPECT_EQ(platform::command_interpreter(u"command.com"), u"command.com");
    EXPECT_EQ(platform::launch_program(u"CMD.EXE", {u"x"}), 4242);
    EXPECT_NE(platform::launch_program(program, {u"y"}), 0);
    testing_seam::set_launch_observer(u"", nullptr);
    EXPECT_EQ(seen, (std::vector<Text>{u"CMD.EXE", u"x"}));
    EXPECT_EQ(stand_in_records(at(u"launches.txt"), 1).size(), 1u);
}

// ---- Message box

TEST(Box, ShowsTheTextWithOkAloneAndNoIcon) {
    MessageBoxAnswerer answerer;
    platform::show_message(u"MAVO", u"compiler setup をして下さい");
    const auto boxes = answerer.take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"MAVO");
    EXPECT_EQ(boxes[0].text, u"compiler setup をして下さい");
    EXPECT_EQ(boxes[0].buttons, 1);
    EXPECT_FALSE(boxes[0].icon);
}

// ---- Windows and controls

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

TEST_F(Windows, TabFollowsCreationOrderAndNeitherEnterNorEscPressesAButton) {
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
    // Back in the path box, Enter still presses nothing.
    platform::set_focus(box);
    key(VK_RETURN);
    EXPECT_EQ(ok + cansel, 0);
}

TEST_F(Windows, ListsShowDrivesTheFolderTreeAndOrdinaryFilesOnly) {
    for (const Text& folder : {at(u"sub"), at(u"ソ"), at(u"sub\\deeper")}) ASSERT_TRUE(CreateDirectoryW(w(folder), nullptr));
    for (const char16_t* file : {u"b.txt", u"A.cpp", u"hidden.cpp", u"system.cpp"}) ASSERT_TRUE(write_bytes(at(file), ""));
    SetFileAttributesW(w(at(u"hidden.cpp")), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(w(at(u"system.cpp")), FILE_ATTRIBUTE_SYSTEM);
    platform::Window* dialog = platform::create_window({u"Form2", u"file open", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* drives = platform::create_drive_list(dialog, u"Drive1", {2760, 840, 1815, 300}, nullptr);
    platform::Control* folders = platform::create_folder_list(dialog, u"Dir1", {2760, 1200, 1815, 2190}, nullptr);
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

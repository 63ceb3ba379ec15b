// The Win32 backend on a real (Wine) Windows: code page 932 both ways and losslessly,
// files and folders with Japanese names, all-or-nothing saves, launches as the C runtime
// parses them, the message box, and the native windows and controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/cp932/duplicates.h"
#include "platform/platform.h"
#include "platform/win32/win32_testing.h"
#include "tests/samples.h"
#include "tests/win32/support.h"

namespace {

using namespace win32_tests;
using platform::FileStatus;
namespace testing_seam = platform::win32::testing;

// Each test in a fresh folder under C:\, which is also the working folder.
class Win32 : public ::testing::Test {
protected:
    // The previous working folder is kept for TearDown. Entering the fresh folder through the
    // platform call makes every test fail early if set_current_folder does not work.
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        base = fresh_folder(u"win32");
        ASSERT_TRUE(platform::set_current_folder(base));
    }
    // The old working folder is restored before the tree is removed, since Windows will not remove
    // a folder that a process uses as its working folder.
    void TearDown() override {
        SetCurrentDirectoryW(previous_);
        remove_tree(base);
    }
    // Full path of a name inside this test's folder.
    Text at(const Text& name) const { return join(base, name); }

    Text base;

private:
    wchar_t previous_[MAX_PATH] = {};
};

// Checks the host itself, because the code page 932 bytes the tests below expect mean nothing on
// another code page.
TEST(Host, RunsInCodePage932WithAJapaneseUserLocale) {
    // Without the ja_JP locale Wine falls back to 1252 silently: fail loudly instead.
    EXPECT_EQ(GetACP(), 932u);
    // The user locale is checked as well as the ANSI code page.
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
}

// ---- Code page

struct CodePageCase {
    // name labels the instance; bytes are the file's contents and text is what reading them must
    // give.
    const char* name;
    std::string bytes;
    Text text;
};

class CodePage : public Win32, public ::testing::WithParamInterface<CodePageCase> {};

// Each case checks both ways: the bytes must read as the text, and the text must write back, into
// a file of its own, as exactly the same bytes.
TEST_P(CodePage, ReadsAsTextAndWritesBackTheSameBytes) {
    const CodePageCase& c = GetParam();
    ASSERT_TRUE(write_bytes(at(u"in.txt"), c.bytes));
    const platform::ReadResult read = platform::read_text_file(at(u"in.txt"));
    ASSERT_EQ(read.status, FileStatus::ok);
    EXPECT_EQ(read.text, c.text);
    ASSERT_EQ(platform::write_text_file(at(u"out.txt"), {c.text}), FileStatus::ok);
    EXPECT_EQ(read_bytes(at(u"out.txt")), c.bytes);
}

// A byte that is no part of a character reads as U+DC00 plus the byte, so 0x81 reads as U+DC81,
// and it writes back as that byte. A file therefore survives a read and a write unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePage,
    ::testing::Values(
        CodePageCase{"Japanese", samples::sjis + "\r\n", samples::sjis_text + u"\r\n"},
        CodePageCase{"InvalidBytes", samples::invalid, samples::invalid_text},
        CodePageCase{"LineEndsAsTheyAre", "a\r\nb\rc\n", u"a\r\nb\rc\n"},
        CodePageCase{"Empty", "", u""},
        // A lead byte before a byte that cannot trail: the lead is escaped, the space kept.
        CodePageCase{"LeadBeforeSpace", "\x81\x20", u"\xDC81 "},
        CodePageCase{"LeadBeforeInvalidTrail", "\x82\xA0\x81\x7F\x82\xA2", u"あ\xDC81\x7Fい"},
        // Bytes that are no character of 932 although Windows maps them to private use.
        CodePageCase{"UndefinedSingles", "\x80\xA0\xFD\xFE\xFF", u"\xDC80\xDCA0\xDCFD\xDCFE\xDCFF"},
        CodePageCase{"TruncatedLeadAtTheEnd", "\x83\x5C\x83", u"ソ\xDC83"}),
    [](const auto& info) { return info.param.name; });

// Each text here must fail with unencodable, both when replacing a file and when making one.
// U+D800 followed by U+DC80 is a valid surrogate pair, a character outside the basic plane, and
// not a lone surrogate followed by an escaped byte.
TEST_F(Win32, TextTheCodePageCannotHoldWritesNothing) {
    ASSERT_TRUE(write_bytes(at(u"old.txt"), "old\r\n"));
    // The last: a carried byte that would join the next one (81 40 reads as U+3000).
    for (const Text& text : {Text(u"€"), Text(u"한국"), Text(u"😀"), Text(u"a\xD800" u"b"), Text(u"\xD800\xDC80"),
                             Text(u"\xDC81@")}) {
        EXPECT_EQ(platform::write_text_file(at(u"old.txt"), {u"ok ", text}), FileStatus::unencodable);
        EXPECT_EQ(platform::write_text_file(at(u"new.txt"), {text, u"\r\n"}), FileStatus::unencodable);
    }
    // The failed saves changed nothing: the old file keeps its bytes and the new one was never
    // made.
    EXPECT_EQ(read_bytes(at(u"old.txt")), "old\r\n");
    EXPECT_FALSE(read_bytes(at(u"new.txt")));
}

// The duplicate codes' table is Windows' own: each entry reads as its character, which
// Windows writes as the usual code; every other two-byte code comes back as itself.
TEST(Cp932Duplicates, TableIsWhatWindowsDoes) {
    // Counts the codes whose usual form differs from themselves; these are what the table must
    // list.
    std::size_t differing = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        // Only lead bytes of code page 932 can start a two-byte code; the trail range covers every
        // byte that can follow one.
        if (!IsDBCSLeadByteEx(932, static_cast<BYTE>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t character = 0;
            // MB_ERR_INVALID_CHARS makes an undefined pair fail instead of reading as a default
            // character; such pairs are no concern of the table.
            if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, code, 2, &character, 1) != 1) continue;
            char back[4] = {};
            BOOL used_default = FALSE;
            // WC_NO_BEST_FIT_CHARS stops Windows from substituting a look-alike, so what comes
            // back is the code Windows itself writes for the character.
            const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &character, 1, back, 4, nullptr, &used_default);
            ASSERT_EQ(length, 2) << std::hex << lead << trail;
            // The code as a 16-bit number with the lead byte high, the form duplicate_at takes;
            // bytes 0x81 0x40 give 0x8140.
            const auto usual = static_cast<std::uint16_t>(static_cast<unsigned char>(back[0]) << 8 | static_cast<unsigned char>(back[1]));
            const platform::cp932::Duplicate* d = platform::cp932::duplicate_at(static_cast<std::uint16_t>(lead << 8 | trail));
            // A code that comes back as itself must have no entry.
            if (usual == (lead << 8 | trail)) {
                EXPECT_EQ(d, nullptr) << std::hex << lead << trail;
                continue;
            }
            // Otherwise the entry must exist and give both the character read and the code Windows
            // writes in its place.
            ++differing;
            ASSERT_NE(d, nullptr) << std::hex << lead << trail;
            EXPECT_EQ(d->character, static_cast<char16_t>(character)) << std::hex << lead << trail;
            EXPECT_EQ(d->usual, usual) << std::hex << lead << trail;
        }
    }
    // Every difference found has an entry, so equal counts mean the table holds no entries beyond
    // them.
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
    // Each file is written back with the encoding its read returned. The encoding's forms must not
    // be empty, which shows the read recorded the forms it met.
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
    // Repeats one line until the size is reached, so the result is at least size bytes and at most
    // one line longer; a size of 0 gives an empty string.
    const std::string line = "// \x83\x5C\x95\x5C\x87\x40 \xB1\xB2 comment \x81\x20 int x = 0;\r\n";
    std::string bytes;
    // Reserving one line beyond size covers the last line, which overshoots it.
    bytes.reserve(size + line.size());
    while (bytes.size() < size) bytes += line;
    return bytes;
}

// Two sizes, 70 KiB and 10 MiB, are each read, put into a multi-line editor, read back from it and
// written out; every step must keep the text whole.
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
        // The editor must give back as many characters as it was given, and the same ones.
        const Text shown = platform::text(editor);
        EXPECT_EQ(shown.size(), read.text.size());
        EXPECT_TRUE(shown == read.text);
        // Writing what the editor holds must reproduce the original bytes, escapes included.
        ASSERT_EQ(platform::write_text_file(at(u"copy.cpp"), {shown}), FileStatus::ok);
        EXPECT_TRUE(read_bytes(at(u"copy.cpp")) == bytes);
    }
    // Closing the window, running the messages that follow and resetting the program's state
    // through the testing seam are done here, since this fixture's own TearDown does none of them.
    platform::close_window(window);
    testing_seam::process_pending_messages();
    testing_seam::reset_program();
}

// ---- Files and folders

TEST_F(Win32, JapaneseFolderAndFileNamesWork) {
    // Both folders are made with the wide API directly, so only the platform calls that follow are
    // under test.
    const Text folder = at(u"日本語 フォルダ");
    const Text inner = join(folder, u"ソ表");
    ASSERT_TRUE(CreateDirectoryW(w(folder), nullptr));
    ASSERT_TRUE(CreateDirectoryW(w(inner), nullptr));
    // Once the inner folder is entered, a relative name resolves there: the file is found by
    // is_ordinary_file and holds the one byte its single character writes as.
    ASSERT_TRUE(platform::set_current_folder(inner));
    EXPECT_EQ(platform::current_folder(), inner);
    ASSERT_EQ(platform::write_text_file(u"ソース 表.cpp", {u"ｱ"}), FileStatus::ok);
    EXPECT_TRUE(platform::is_ordinary_file(u"ソース 表.cpp"));
    EXPECT_EQ(read_bytes(join(inner, u"ソース 表.cpp")), "\xB1");
    // A relative ".." goes up one level, and current_folder reports the full path.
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
    // The cases run in order, each starting in the working folder the one before left. The empty
    // name and the missing folder leave base; the relative sub is found inside base; the bare
    // drive C: gives its root; base returns to the start.
    for (const Case& c : {Case{u"", false, base}, Case{at(u"missing"), false, base}, Case{u"sub", true, at(u"sub")},
                          Case{u"C:", true, u"C:\\"}, Case{base, true, base}}) {
        // The trace keeps only the low byte of each UTF-16 unit.
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        EXPECT_EQ(platform::set_current_folder(c.folder), c.entered);
        EXPECT_EQ(platform::current_folder(), c.after);
    }
    EXPECT_EQ(platform::path_separator(), u'\\');
}

// Of the attributes set here, only read-only keeps a file ordinary. Hidden, system and folders do
// not count, nor does a missing or empty name.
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
        // An attributes value of 0 is made as a folder; every other case is a one-byte file given
        // that attribute.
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

// A 100,000-byte hidden file replaced by five bytes must hold just those and keep its hidden
// attribute. The folder must then hold nothing but it and the second save's b.cpp.
TEST_F(Win32, ASaveReplacesTheWholeFileKeepsItsAttributesAndLeavesNothingBehind) {
    ASSERT_TRUE(write_bytes(at(u"a.cpp"), std::string(100000, 'o')));
    ASSERT_TRUE(SetFileAttributesW(w(at(u"a.cpp")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(platform::write_text_file(at(u"a.cpp"), {u"new", u"\r\n"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(at(u"a.cpp")), "new\r\n");
    EXPECT_TRUE(GetFileAttributesW(w(at(u"a.cpp"))) & FILE_ATTRIBUTE_HIDDEN);
    ASSERT_EQ(platform::write_text_file(at(u"b.cpp"), {u"b"}), FileStatus::ok);
    EXPECT_EQ(names_in(base), (std::vector<Text>{u"a.cpp", u"b.cpp"}));
}

// A read-only file, a folder, a file in a missing folder and an empty name each fail with
// cannot_write. Afterwards the old file's bytes are intact and no file was added.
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
    // Reading fails with cannot_open for a missing file and for a folder.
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
        EXPECT_EQ(platform::win32::command_line(u"C:\\Program Files\\bcc32.exe", {c.argument}),
                  u"\"C:\\Program Files\\bcc32.exe\" " + c.quoted);
    }
    // No arguments give the quoted program alone, with no trailing space.
    EXPECT_EQ(platform::win32::command_line(u"cmd.exe", {}), u"\"cmd.exe\"");
}

class Launch : public Win32 {
protected:
    // The stand-in compiler, copied to a folder with a space and Japanese in its name.
    Text install_stand_in() {
        // CreateDirectoryW's result is not checked, so an existing folder does not matter;
        // CopyFileW with FALSE overwrites an earlier copy.
        const Text folder = at(u"コンパイラ 置き場");
        CreateDirectoryW(w(folder), nullptr);
        const Text program = join(folder, u"bcc32.exe");
        EXPECT_TRUE(CopyFileW(w(join(program_folder(), u"mavo_stand_in.exe")), w(program), FALSE));
        // The variable points at launches.txt in the test folder, the file that stand_in_records
        // reads.
        SetEnvironmentVariableW(L"MAVO_STAND_IN_RECORD", w(at(u"launches.txt")));
        return program;
    }
    // Console waiters are ended and the variable cleared before the base TearDown removes the
    // folder.
    void TearDown() override {
        end_console_waiters();
        SetEnvironmentVariableW(L"MAVO_STAND_IN_RECORD", nullptr);
        Win32::TearDown();
    }
};

// Started from its own folder, the compiler must record that folder as its working folder, its own
// path, and the source path as one argument despite the space and the Japanese name.
TEST_F(Launch, TheCompilerSeesOneArgumentAndItsOwnFolder) {
    const Text program = install_stand_in();
    // The folder is the program's path up to its last backslash.
    const Text folder = program.substr(0, program.rfind(u'\\'));
    ASSERT_TRUE(platform::set_current_folder(folder));
    const Text source = u"C:\\my src\\ソース 表.cpp";
    // A non-zero result means a process started; NothingToStartGivesZero shows 0 for the cases
    // that start nothing.
    EXPECT_NE(platform::launch_program(program, {source}), 0);
    // Waits for the given count of records in the record file and returns what it holds.
    const auto records = stand_in_records(at(u"launches.txt"), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].folder, folder);
    EXPECT_EQ(records[0].program, program);
    EXPECT_EQ(records[0].arguments, std::vector<Text>{source});
}

// Each argument must arrive exactly as given: empty, with spaces, trailing backslashes, quotes, a
// leading double backslash or a tab. No folder is set, so the child works in base.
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

// A missing program, an empty name and a folder each start nothing and give 0.
TEST_F(Launch, NothingToStartGivesZero) {
    EXPECT_EQ(platform::launch_program(at(u"missing.exe"), {u"a.cpp"}), 0);
    EXPECT_EQ(platform::launch_program(u"", {u"a.cpp"}), 0);
    EXPECT_EQ(platform::launch_program(base, {}), 0);
}

// The system folder as Windows reports it, read through a MAX_PATH buffer.
Text system_folder() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return t(folder);
}

// A batch file runs through the system's cmd.exe with /d (no AutoRun), /v:off (no delayed
// expansion, so ! stays plain) and /s /c, the whole command in one pair of quotes that /s strips.
// The batch path is quoted. An argument is quoted when it holds a space or a character cmd treats
// specially, and a trailing backslash stays single because cmd does not escape with it.
TEST(CommandLine, ABatchFileRunsThroughTheSystemsCmdWithEachArgumentQuotedForIt) {
    const Text cmd = u"\"" + join(system_folder(), u"cmd.exe") + u"\" /d /v:off /s /c ";
    struct Case {
        Text argument, passed;
    };
    for (const Case& c : {Case{u"C:\\src\\a.cpp", u"C:\\src\\a.cpp"}, Case{u"", u"\"\""},
                          Case{u"C:\\src\\a&evil&.cpp", u"\"C:\\src\\a&evil&.cpp\""},
                          Case{u"a|b<c>d^e(f)!g", u"\"a|b<c>d^e(f)!g\""}, Case{u"a,b;c=d", u"\"a,b;c=d\""},
                          Case{u"C:\\my src\\", u"\"C:\\my src\\\""}, Case{u"ソース.cpp", u"ソース.cpp"}}) {
        EXPECT_EQ(platform::win32::batch_command_line(u"C:\\b&c\\bcc32.bat", {c.argument}),
                  cmd + u"\"\"C:\\b&c\\bcc32.bat\" " + c.passed + u"\"");
    }
    // What cmd.exe would expand or end a quote at cannot be passed at all.
    for (const Text refused : {u"%OS%.cpp", u"100%.cpp", u"say \"hi\"", u"a\nb", u"a\rb"})
        EXPECT_EQ(platform::win32::batch_command_line(u"C:\\bcc\\bcc32.bat", {refused}), u"") << w(refused);
    // A batch path holding % is refused in the same way.
    EXPECT_EQ(platform::win32::batch_command_line(u"C:\\100%\\bcc32.bat", {u"a.cpp"}), u"");
}

class BatchLaunch : public Launch {
protected:
    // The folder of the batch compilers, with & and a space in its name; evil.exe, a
    // stand-in too, lies there and in the working folder, where a split name would find
    // it.
    void SetUp() override {
        Launch::SetUp();
        stand_in = install_stand_in();
        folder = at(u"b&c (x)");
        CreateDirectoryW(w(folder), nullptr);
        ASSERT_TRUE(CopyFileW(w(stand_in), w(join(folder, u"evil.exe")), FALSE));
        ASSERT_TRUE(CopyFileW(w(stand_in), w(at(u"evil.exe")), FALSE));
    }
    // A batch compiler that hands its %1 to the stand-in, which records it as the C
    // runtime parses it. cmd.exe reads a batch file in the console's code page (932
    // here), and the stand-in's folder has a Japanese name.
    Text install_batch(const Text& name) {
        const std::string line = "@\"" + ansi(stand_in) + "\" %1\r\n";
        EXPECT_TRUE(write_bytes(join(folder, name), line));
        return join(folder, name);
    }
    // Converts to the ANSI code page. Two bytes per UTF-16 unit plus one is room enough for code
    // page 932, and the result is cut to the length written, which is empty if the conversion
    // fails.
    static std::string ansi(const Text& text) {
        std::string bytes(text.size() * 2 + 1, '\0');
        bytes.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, w(text), static_cast<int>(text.size()),
                                                                  bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                                                  nullptr)));
        return bytes;
    }

    Text stand_in, folder;
};

TEST_F(BatchLaunch, TheSourcePathReachesTheBatchFileWholeAndNothingElseRuns) {
    const std::vector<Text> sources = {
        u"C:\\src\\a&evil&.cpp", u"C:\\src\\a|evil|.cpp", u"C:\\src\\a^&evil.cpp", u"C:\\src\\a b&evil.cpp",
        u"C:\\src\\(x) a,b;c=d.cpp", u"C:\\my src\\ソース 表.cpp", u"C:\\src\\!OS!.cpp", u"C:\\src\\a.cpp"};
    // expected counts the launches that must have been recorded so far.
    std::size_t expected = 0;
    // Every name through .bat; .cmd (any case) with two, to keep the test short. Each
    // batch file a name of its own: cmd.exe may still hold the last one open.
    for (const Text name : {u"bcc32.bat", u"BCC32B.CMD", u"bcc32c.Cmd"}) {
        const Text batch = install_batch(name);
        // The .cmd files take only the first source and the one with the space and the Japanese
        // name.
        for (const Text& source : name == u"bcc32.bat" ? sources : std::vector<Text>{sources[0], sources[5]}) {
            EXPECT_NE(platform::launch_program(batch, {source}), 0) << w(name) << " " << w(source);
            ++expected;
            const auto records = stand_in_records(at(u"launches.txt"), expected);
            ASSERT_EQ(records.size(), expected) << w(source);
            EXPECT_EQ(records.back().arguments, std::vector<Text>{source});
            EXPECT_EQ(records.back().folder, base);
        }
    }
    // A bare name finds the batch file as CreateProcessW would, in the working folder.
    ASSERT_TRUE(platform::set_current_folder(folder));
    EXPECT_NE(platform::launch_program(u"bcc32.bat", {u"C:\\src\\a&evil&.cpp"}), 0);
    ++expected;
    // Names cmd.exe would expand cannot be passed: nothing starts.
    for (const Text source : {u"C:\\src\\%OS%.cpp", u"C:\\src\\a%b.cpp"})
        EXPECT_EQ(platform::launch_program(join(folder, u"bcc32.bat"), {source}), 0) << w(source);
    // The bare name's launch first, however slow the machine; then 3 s more for a stray one.
    stand_in_records(at(u"launches.txt"), expected);
    // Waiting for one record more than expected must time out with the count unchanged, since any
    // launch beyond those counted would be a stray start.
    const auto records = stand_in_records(at(u"launches.txt"), expected + 1, std::chrono::seconds(3));
    ASSERT_EQ(records.size(), expected);
    EXPECT_EQ(records.back().arguments, std::vector<Text>{u"C:\\src\\a&evil&.cpp"});
    // The last record is the bare name's, run from the batch folder.
    EXPECT_EQ(records.back().folder, folder);
    // No record may come from a program path holding evil.exe.
    for (const Record& record : records) EXPECT_EQ(record.program.find(u"evil.exe"), Text::npos) << w(record.program);
}

// Both names resolve to the system folder.
TEST_F(Launch, TheCommandPromptsComeFromTheSystemFolder) {
    EXPECT_EQ(platform::command_interpreter(u"cmd.exe"), join(system_folder(), u"cmd.exe"));
    EXPECT_EQ(platform::command_interpreter(u"command.com"), join(system_folder(), u"command.com"));
    // A system without command.com (64-bit Windows, Wine) opens no such prompt.
    if (GetFileAttributesW(w(join(system_folder(), u"command.com"))) == INVALID_FILE_ATTRIBUTES) {
        EXPECT_EQ(platform::launch_program(platform::command_interpreter(u"command.com"), {}), 0);
    }
}

TEST_F(Launch, ACmdExePlantedBesideTheCompilerOrTheProgramNeverStarts) {
    const Text stand_in = install_stand_in();
    const Text compiler_folder = stand_in.substr(0, stand_in.rfind(u'\\'));
    const Text planted[] = {join(compiler_folder, u"cmd.exe"), join(program_folder(), u"cmd.exe")};
    for (const Text& path : planted) ASSERT_TRUE(CopyFileW(w(stand_in), w(path), FALSE)) << w(path);
    const Text batch = join(compiler_folder, u"bcc32.bat");
    ASSERT_TRUE(write_bytes(batch, "@\"" + std::string("bcc32.exe") + "\" %1\r\n"));
    ASSERT_TRUE(platform::set_current_folder(compiler_folder));

    EXPECT_NE(platform::launch_program(batch, {u"a.cpp"}), 0);
    // The prompt stays open, so once the waits are over its process is ended by the id
    // launch_program returned.
    const long long prompt = platform::launch_program(platform::command_interpreter(u"cmd.exe"), {});
    EXPECT_NE(prompt, 0);
    // The batch's compiler first, however slow the machine (an emulated one takes over 5 s);
    // then 5 s more for a planted cmd.exe that should never run.
    stand_in_records(at(u"launches.txt"), 1);
    const auto records = stand_in_records(at(u"launches.txt"), 2, std::chrono::seconds(5));
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(prompt))) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
    // Deleted before the assertions, which could end the test early; the copy beside the program
    // lies outside base, and TearDown would not remove it.
    for (const Text& path : planted) DeleteFileW(w(path));
    // The batch file ran (through the system's cmd.exe) and started the compiler once.
    ASSERT_EQ(records.size(), 1u);
    // The record's program is the bare name the batch used.
    EXPECT_EQ(records[0].program, u"bcc32.exe");
    EXPECT_EQ(records[0].arguments, std::vector<Text>{u"a.cpp"});
}

// The compiler runs in a console whose waiter outlives it. After the compiler ends, the waiter
// stays until a key is pressed, and its screen shows the compiler's output followed by the end
// message with the exit code.
TEST_F(Launch, TheCompilersConsoleWaitsForAKeyAfterItEnds) {
    const Text program = install_stand_in();
    const Text folder = program.substr(0, program.rfind(u'\\'));
    ASSERT_TRUE(platform::set_current_folder(folder));
    const long long compiler = platform::launch_program(program, {u"C:\\my src\\ソース 表.cpp"});
    ASSERT_NE(compiler, 0);
    const auto records = stand_in_records(at(u"launches.txt"), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].folder, folder);
    EXPECT_EQ(records[0].program, program);
    EXPECT_EQ(records[0].arguments, std::vector<Text>{u"C:\\my src\\ソース 表.cpp"});

    // The compiler has ended; its waiter has not.
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(compiler))) {
        EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
        CloseHandle(process);
    }
    const std::vector<DWORD> waiters = console_waiters();
    ASSERT_EQ(waiters.size(), 1u);
    HANDLE waiter = OpenProcess(SYNCHRONIZE, FALSE, waiters[0]);
    ASSERT_NE(waiter, nullptr);
    // The waiter is still running half a second after the compiler ended.
    EXPECT_EQ(WaitForSingleObject(waiter, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    // Its console shows what the compiler wrote, then how it ended.
    const Text screen = console_screen_of(waiters[0]);
    const std::size_t said = screen.find(u"mavo stand-in ran");
    EXPECT_NE(said, Text::npos) << w(screen);
    EXPECT_NE(screen.find(u"終了しました (終了コード 0)", said == Text::npos ? 0 : said), Text::npos) << w(screen);
    // A key closes it.
    EXPECT_TRUE(press_key_in_console_of(waiters[0]));
    EXPECT_EQ(WaitForSingleObject(waiter, 10000), WAIT_OBJECT_0);
    CloseHandle(waiter);
}

// An observer set for cmd.exe takes launches of that name, matched regardless of case. It gets the
// name as given with its arguments and supplies the result, while any other program still really
// starts.
TEST_F(Launch, TheObserverTakesItsProgramAlone) {
    const Text program = install_stand_in();
    std::vector<Text> seen;
    testing_seam::set_launch_observer(u"cmd.exe", [&](const Text& name, const std::vector<Text>& arguments) {
        seen.push_back(name);
        seen.insert(seen.end(), arguments.begin(), arguments.end());
        return 4242LL;
    });
    EXPECT_EQ(platform::launch_program(u"CMD.EXE", {u"x"}), 4242);
    EXPECT_NE(platform::launch_program(program, {u"y"}), 0);
    // Cleared before the checks, so no later launch reaches the lambda, which holds a reference to
    // this test's vector.
    testing_seam::set_launch_observer(u"", nullptr);
    EXPECT_EQ(seen, (std::vector<Text>{u"CMD.EXE", u"x"}));
    EXPECT_EQ(stand_in_records(at(u"launches.txt"), 1).size(), 1u);
}

// ---- Message box

TEST(Box, ShowsTheTextWithOkAloneAndNoIcon) {
    // Boxes shown while the answerer lives are collected and taken here. The box must have the
    // given caption and text, one button and no icon.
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
    // The program's windows are ended, their pending messages run and the state reset before the
    // base TearDown restores the folder and removes the tree.
    void TearDown() override {
        platform::end_program();
        testing_seam::process_pending_messages();
        testing_seam::reset_program();
        Win32::TearDown();
    }
    // The client area in pixels; its left and top are 0, so right and bottom give the size.
    static RECT client_of(HWND hwnd) {
        RECT r{};
        GetClientRect(hwnd, &r);
        return r;
    }
    // Converts twips to pixels across the screen at 1440 twips to an inch, so 7815 twips at 96 dpi
    // are 7815 × 96 / 1440 = 521 pixels.
    static int px_x(int twips) {
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        return MulDiv(twips, dpi, 1440);
    }
};

// Sizes given in twips become client sizes in pixels. The main window is sizable with a maximize
// box; the tool window has no thick frame and no maximize or minimize box, but keeps its system
// menu and has the tool-window style.
TEST_F(Windows, FramesSizesAndTheMenuBarAreNative) {
    int clicks = 0;
    platform::Window* main = platform::create_window({u"Form1", u"Borland C++ Compiler 5.5", {7815, 4995}}, {});
    // The second title's & must show as a literal character; its item has no click.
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
    // A WM_COMMAND carrying the first item's id runs its click.
    SendMessageW(main_hwnd, WM_COMMAND, GetMenuItemID(GetSubMenu(bar, 0), 0), 0);
    EXPECT_EQ(clicks, 1);

    // outer_size gives the whole window, frame included, in twips, and must match the window
    // rectangle converted back to within one twip of rounding.
    const platform::Size outer = platform::outer_size(main);
    RECT r{};
    GetWindowRect(main_hwnd, &r);
    EXPECT_NEAR(outer.width, (r.right - r.left) * 1440 / GetDeviceCaps(GetDC(nullptr), LOGPIXELSX), 1);
    // move_window takes the window's top left corner in twips.
    platform::move_window(tool, 1500, 3000);
    GetWindowRect(tool_hwnd, &r);
    EXPECT_EQ(r.left, px_x(1500));
    EXPECT_EQ(platform::screen_size().width, GetSystemMetrics(SM_CXSCREEN) * 1440 / GetDeviceCaps(GetDC(nullptr), LOGPIXELSX));
}

// The editor is a real Edit control: multi-line with both scroll bars and automatic scrolling, its
// limit raised far beyond the default, and the font asked for.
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
    // A negative height asks for the character height; 9 points at 96 dpi are -MulDiv(9, 96, 72) =
    // -12 pixels.
    EXPECT_EQ(chosen.lfHeight, -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
}

// A left click at the centre of `hwnd`, through the input queue as a mouse would.
void click_centre_of(HWND hwnd) {
    // Absolute mouse positions run from 0 to 65535 across the screen, so on a 1024-pixel screen x
    // = 512 becomes 512 × 65535 / 1023, about 32798. The first input moves, the second presses and
    // the third releases, all at that point.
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
    // done is checked before each round; with none given, messages run for the whole time, 10 ms
    // apart.
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until && !(done && done())) {
        testing_seam::process_pending_messages();
        Sleep(10);
    }
}

// While a "MAVO" box shows: clicks the button, then closes the box a moment later, so
// that the box's own loop has taken the click.
struct ClickWhileTheBoxShows {
    // Static, because a hook procedure carries no context; the test sets button and clears box
    // before installing the hook.
    static inline HWND button = nullptr, box = nullptr;
    static LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
        // Only the first activation of a window captioned MAVO counts. The click goes through the
        // input queue, so the box's own message loop receives it, and a thread timer closes the
        // box 700 ms later.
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
        // The timer is killed first so it fires once; posting IDOK ends the box as its OK button
        // would.
        KillTimer(nullptr, id);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
};

// The dialog's button works before any box shows, then gets a real click while a box shows. The
// press count must stay at the one from before, and afterwards both windows are enabled and the
// main one is active.
TEST_F(Windows, WhileABoxShowsAButtonOfAnotherWindowDoesNothing) {
    int pressed = 0;
    platform::Window* main = platform::create_window({u"Form1", u"main", {4500, 3000}}, {});
    platform::Window* dialog = platform::create_window({u"Form4", u"setup", {3000, 1500}, platform::Frame::tool}, {});
    platform::create_button(dialog, u"Command1", {120, 120, 1800, 600}, u"OK", [&] { ++pressed; });
    // Apart, and away from the middle of the screen and of the main window, where the box goes.
    platform::move_window(main, 0, 0);
    const platform::Size screen = platform::screen_size();
    // The dialog's top left corner goes 4500 twips from the right edge and 3000 from the bottom.
    platform::move_window(dialog, screen.width - 4500, screen.height - 3000);
    platform::show_window(dialog);
    platform::show_window(main);
    run_messages_for(std::chrono::milliseconds(300));
    HWND main_hwnd = testing_seam::window_handle(u"Form1");
    HWND dialog_hwnd = testing_seam::window_handle(u"Form4");
    HWND button = testing_seam::control_handle(u"Form4", u"Command1");

    // The click reaches the button when no box shows: the test can see a press.
    click_centre_of(button);
    // Up to 3 seconds for the press, stopping as soon as it comes.
    run_messages_for(std::chrono::seconds(3), [&] { return pressed == 1; });
    ASSERT_EQ(pressed, 1) << "a click does not reach the button at all";

    platform::bring_to_front(main);
    run_messages_for(std::chrono::milliseconds(300));
    ClickWhileTheBoxShows::button = button;
    ClickWhileTheBoxShows::box = nullptr;
    // A CBT hook on this thread sees the box's activation; show_message returns only once the
    // timer has closed the box.
    HHOOK hook = SetWindowsHookExW(WH_CBT, ClickWhileTheBoxShows::on_cbt, nullptr, GetCurrentThreadId());
    platform::show_message(u"MAVO", u"起動エラー");
    UnhookWindowsHookEx(hook);
    ASSERT_NE(ClickWhileTheBoxShows::box, nullptr);
    // Half a second more for any late press to arrive.
    run_messages_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pressed, 1) << "the dialog acted while the box showed";
    // Afterwards every window takes input again, and the one the box came from is active.
    EXPECT_TRUE(IsWindowEnabled(main_hwnd));
    EXPECT_TRUE(IsWindowEnabled(dialog_hwnd));
    EXPECT_EQ(GetActiveWindow(), main_hwnd);
}

// run must set both error-mode flags even when the process started with none; the body given is
// empty.
TEST(ErrorMode, NoSystemBoxForADriveWithoutMedia) {
    // As a program started with the system's own boxes on (the default on Windows).
    SetErrorMode(0);
    platform::run(0, nullptr, [] {});
    const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    EXPECT_EQ(GetErrorMode() & wanted, wanted);
}

// Both buttons are plain push buttons, not default ones, so Enter and Esc sent to the focused
// control press nothing and the dialog stays shown. Tab moves through the controls in creation
// order.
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
    // Posts a key press and release to the focused window and runs them; 0xC0000001 sets the
    // previous-state and transition bits of the release, with a repeat count of 1.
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

// The drive list holds the current drive. The folder list shows the root, the test folder and its
// subfolders, indented two spaces a level, with the test folder selected; the file list shows
// ordinary files only.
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
    // CB_FINDSTRINGEXACT ignores case, so the lower-case name finds the drive's entry.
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
    // The test folder's name without its leading C:\, since it lies directly under the root.
    const Text leaf = base.substr(3);
    EXPECT_EQ(lines(dir), (std::vector<Text>{u"C:\\", u"  " + leaf, u"    sub", u"    ソ"}));
    EXPECT_EQ(SendMessageW(dir, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(platform::folder_path(folders), base);
    EXPECT_EQ(lines(testing_seam::control_handle(u"Form2", u"File1")), (std::vector<Text>{u"A.cpp", u"b.txt"}));

    // Entering sub shows its own subfolder one level deeper and drops the siblings of sub.
    ASSERT_TRUE(platform::set_folder_path(folders, at(u"sub")));
    EXPECT_EQ(lines(dir), (std::vector<Text>{u"C:\\", u"  " + leaf, u"    sub", u"      deeper"}));
    ASSERT_TRUE(platform::set_file_list_path(files, at(u"sub")));
    // sub holds only a folder, so its file list is empty.
    EXPECT_TRUE(lines(testing_seam::control_handle(u"Form2", u"File1")).empty());

    // A drive letter nothing is mounted on cannot be read: the lists stay.
    const DWORD mounted = GetLogicalDrives();
    // Searches down from Z for a letter with no mounted drive, stopping at D.
    char16_t letter = u'Z';
    while (letter > u'D' && (mounted & (1u << (letter - u'A')))) --letter;
    const Text missing{letter, u':'};
    // Both calls fail and leave the lists at sub, with four lines as before.
    EXPECT_FALSE(platform::set_folder_path(folders, missing));
    EXPECT_FALSE(platform::set_file_list_path(files, missing + u"\\"));
    EXPECT_EQ(platform::folder_path(folders), at(u"sub"));
    EXPECT_EQ(lines(dir).size(), 4u);
}

}  // namespace

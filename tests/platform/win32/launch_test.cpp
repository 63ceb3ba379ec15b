// The Win32 backend on a real (Wine) Windows: launches as the C runtime parses them, batch
// files through the system's cmd.exe, the compiler's console held open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/platform.h"
#include "tests/platform/win32/fixture.h"
#include "tests/support/win32/support.h"
#include "tests/support/win32/win32_testing.h"

namespace {

using namespace win32_tests;
namespace testing_seam = platform::win32::testing;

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
    EXPECT_EQ(platform::win32::command_line(u"cmd.exe", {}), u"\"cmd.exe\"");
}

// The program's own arguments come from the wide command line, split as the C runtime
// splits it: a Japanese name dropped on the program arrives whole.
TEST(CommandLine, TheProgramsArgumentsAreSplitAsTheCRuntimeSplitsThem) {
    struct Case {
        Text line;
        std::vector<Text> arguments;
    };
    const Case cases[] = {
        {u"\"C:\\Mavo\\Mavont.exe\" \"C:\\my src\\ソース 表.cpp\"", {u"C:\\my src\\ソース 表.cpp"}},
        {u"C:\\Mavo\\Mavont.exe a.cpp b.cpp", {u"a.cpp", u"b.cpp"}},
        {u"\"C:\\Mavo\\Mavont.exe\"", {}},
        {u"Mavont.exe \"\" --mavo-console-waiter", {u"", u"--mavo-console-waiter"}},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::win32::arguments_of(w(c.line)), c.arguments) << w(c.line);
    // Whatever a launch quotes comes back as it was.
    const std::vector<Text> hard = {u"say \"hi\"", u"C:\\my src\\", u"a\\\"b", u"tab\there", u"ソ 表"};
    EXPECT_EQ(platform::win32::arguments_of(w(platform::win32::command_line(u"C:\\Mavont.exe", hard))), hard);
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
        end_console_waiters();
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

// Nothing to start gives 0 and why: a missing file, a folder, a file that is no program at
// all (for which no console is opened either), an argument cmd.exe would act on.
TEST_F(Launch, NothingToStartGivesZeroAndWhy) {
    ASSERT_TRUE(write_bytes(at(u"bad.exe"), "this is no program\r\n"));
    ASSERT_TRUE(write_bytes(at(u"notes.txt"), "this is no program\r\n"));
    ASSERT_TRUE(write_bytes(at(u"bcc32.bat"), "@echo off\r\n"));
    CreateDirectoryW(w(at(u"bin.exe")), nullptr);
    using platform::LaunchReason;
    struct Case {
        Text program;
        std::vector<Text> arguments;
        LaunchReason reason;
    };
    for (const Case& c : {Case{at(u"missing.exe"), {u"a.cpp"}, LaunchReason::not_found},
                          Case{at(u"missing\\bcc32.exe"), {u"a.cpp"}, LaunchReason::not_found},
                          Case{u"", {u"a.cpp"}, LaunchReason::not_found},
                          Case{base, {}, LaunchReason::folder},
                          Case{at(u"bin.exe"), {}, LaunchReason::folder},
                          Case{at(u"bad.exe"), {u"a.cpp"}, LaunchReason::not_a_program},
                          Case{at(u"notes.txt"), {u"a.cpp"}, LaunchReason::not_a_program},
                          Case{at(u"bcc32.bat"), {u"100%.cpp"}, LaunchReason::refused_argument}}) {
        platform::LaunchFailure why{LaunchReason::other, -1};
        EXPECT_EQ(platform::launch_program(c.program, c.arguments, &why), 0) << w(c.program);
        EXPECT_EQ(why.reason, c.reason) << w(c.program) << " error " << why.error;
    }
}

Text system_folder() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return t(folder);
}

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
    std::size_t expected = 0;
    // Every name through .bat; .cmd (any case) with two, to keep the test short. Each
    // batch file a name of its own: cmd.exe may still hold the last one open.
    for (const Text name : {u"bcc32.bat", u"BCC32B.CMD", u"bcc32c.Cmd"}) {
        const Text batch = install_batch(name);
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
    const auto records = stand_in_records(at(u"launches.txt"), expected + 1, std::chrono::seconds(3));
    ASSERT_EQ(records.size(), expected);
    EXPECT_EQ(records.back().arguments, std::vector<Text>{u"C:\\src\\a&evil&.cpp"});
    EXPECT_EQ(records.back().folder, folder);
    for (const Record& record : records) EXPECT_EQ(record.program.find(u"evil.exe"), Text::npos) << w(record.program);
}

TEST_F(Launch, TheCommandPromptsComeFromTheSystemFolder) {
    EXPECT_EQ(platform::command_interpreter(u"cmd.exe"), join(system_folder(), u"cmd.exe"));
    EXPECT_EQ(platform::command_interpreter(u"command.com"), join(system_folder(), u"command.com"));
    // A system without command.com (64-bit Windows, Wine) opens no such prompt.
    if (GetFileAttributesW(w(join(system_folder(), u"command.com"))) == INVALID_FILE_ATTRIBUTES) {
        platform::LaunchFailure why;
        EXPECT_EQ(platform::launch_program(platform::command_interpreter(u"command.com"), {}, &why), 0);
        EXPECT_EQ(why.reason, platform::LaunchReason::not_found);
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
    for (const Text& path : planted) DeleteFileW(w(path));
    // The batch file ran (through the system's cmd.exe) and started the compiler once.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].program, u"bcc32.exe");
    EXPECT_EQ(records[0].arguments, std::vector<Text>{u"a.cpp"});
}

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
    testing_seam::set_launch_observer(u"", nullptr);
    EXPECT_EQ(seen, (std::vector<Text>{u"CMD.EXE", u"x"}));
    EXPECT_EQ(stand_in_records(at(u"launches.txt"), 1).size(), 1u);
}

// The console waiter's words on a command line no launch of ours made, with no pipe of
// ours to report to, start the program as usual: here this test program, which then runs
// no test and ends with 0. With a pipe it is the waiter, whose compiler line here starts
// nothing: 1.
TEST_F(Launch, TheWaitersWordsWithoutItsPipeStartTheProgramAsUsual) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(event && CreatePipe(&read_end, &write_end, nullptr, 0));
    const std::pair<HANDLE, DWORD> cases[] = {{event, 0}, {write_end, 1}};
    for (const auto& [handle, expected] : cases) {
        const Text line = u"\"" + join(program_folder(), u"win32_test.exe") + u"\" --mavo-console-waiter " +
                          t(std::to_wstring(GetCurrentProcessId()).c_str()) + u" " +
                          t(std::to_wstring(reinterpret_cast<std::uintptr_t>(handle)).c_str()) +
                          u" --gtest_filter=NoSuchTest.*";
        std::wstring writable(w(line));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &startup, &process));
        CloseHandle(process.hThread);
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        EXPECT_EQ(code, expected) << (handle == event ? "an event" : "a pipe");
    }
    CloseHandle(event);
    CloseHandle(read_end);
    CloseHandle(write_end);
}

}  // namespace

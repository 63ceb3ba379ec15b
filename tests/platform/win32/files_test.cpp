// Saves and opens on a real (Wine) Windows where they can fail: a full drive, a folder
// that takes no new file, a locked or read-only file, a folder past the classic path
// limit, device names, and the size limit. Each failure leaves the old file as it was,
// says so once, naming the file, and leaves nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <new>
#include <thread>

#include "core/files.h"
#include "core/source_file.h"
#include "core/state.h"
#include "platform/platform.h"
#include "tests/support/win32/support.h"
#include "tests/support/win32/system_call_stand_ins.h"
#include "tests/support/win32/win32_testing.h"

namespace {

using namespace win32_tests;
using platform::FileStatus;

std::string narrow(const Text& text) { return std::string(text.begin(), text.end()); }

// scripts/wine-session maps T: to a 1 MB tmpfs with a folder "sealed" that takes no new
// file, when it runs as root.
const Text small_drive = u"T:\\";
const Text sealed = u"T:\\sealed";

bool small_drive_ready() {
    const DWORD attributes = GetFileAttributesW(w(sealed));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes into a file until the drive is full; what fits stays.
void fill_drive(const Text& path) {
    HANDLE file = CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::string block(4096, 'f');
    DWORD written = 0;
    while (WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) && written > 0) {
    }
    CloseHandle(file);
}

// A folder whose full path is longer than 250 characters, past GetTempFileNameW's limit.
Text make_long_folder(const Text& base) {
    Text folder = base;
    while (folder.size() <= 250) {
        folder = join(folder, Text(60, u'l'));
        EXPECT_TRUE(CreateDirectoryW(w(u"\\\\?\\" + folder), nullptr)) << narrow(folder);
    }
    return folder;
}

// The folder where a save written in place keeps the old bytes meanwhile, and what it holds.
Text kept_copies_folder() {
    wchar_t local[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return join(t(local), u"Mavo");
}
std::vector<Text> kept_copies() {
    const Text folder = kept_copies_folder();
    return folder.empty() ? std::vector<Text>{} : names_in(folder);
}

class Files : public ::testing::Test {
protected:
    // A save whose failure could not be wholly put right keeps the old bytes in the user's
    // folder of kept copies, on purpose; each test starts with that folder empty.
    void SetUp() override {
        base = fresh_folder(u"files");
        for (const Text& name : kept_copies()) DeleteFileW(w(join(kept_copies_folder(), name)));
    }
    void TearDown() override {
        remove_tree(base);
        if (small_drive_ready()) {
            for (const Text& name : names_in(small_drive))
                if (name != u"sealed") DeleteFileW(w(join(small_drive, name)));
            write_bytes(join(sealed, u"a.cpp"), "");
        }
    }

    // The save as the program makes it: the text and one CR LF, the message box read.
    std::vector<Text> save(const Text& path, const Text& text, bool* saved = nullptr) {
        MessageBoxAnswerer answerer;
        const bool ok = core::write_source(path, text);
        if (saved) *saved = ok;
        std::vector<Text> texts;
        for (const Box& box : answerer.take()) texts.push_back(box.text);
        return texts;
    }

    Text base;
};

struct FailedSave {
    const char* name;
    bool needs_small_drive;
    Text (*where)(const Text& base);  // the file's path
    std::optional<std::string> old_bytes;  // nothing: there is no old file
    // After the old bytes are in place: what makes the save fail, and what undoes it.
    std::function<void()> (*arrange)(const Text& path);
    std::size_t new_size;  // characters of new text
    Text why;              // what the message says after the path
};

class FailedSaves : public Files, public ::testing::WithParamInterface<FailedSave> {};

TEST_P(FailedSaves, LeaveTheOldFileSayItOnceAndLeaveNothingBeside) {
    const FailedSave& c = GetParam();
    if (c.needs_small_drive && !small_drive_ready())
        GTEST_SKIP() << "T: is missing: scripts/wine-session mounts a 1 MB tmpfs as T: only as root";
    const Text path = c.where(base);
    const Text folder = path.substr(0, path.rfind(u'\\'));
    if (c.old_bytes) {
        ASSERT_TRUE(write_bytes(path, *c.old_bytes));
    }
    const std::function<void()> undo = c.arrange(path);
    const std::vector<Text> before = names_in(folder);

    bool saved = true;
    const std::vector<Text> messages = save(path, Text(c.new_size, u'n'), &saved);
    undo();

    EXPECT_FALSE(saved);
    EXPECT_EQ(messages, std::vector<Text>{u"「" + path + u"」に書き込めません。" + c.why});
    const std::optional<std::string> now = read_bytes(path);
    EXPECT_EQ(now.has_value(), c.old_bytes.has_value());
    if (now && c.old_bytes) {
        EXPECT_EQ(now->size(), c.old_bytes->size());
        EXPECT_TRUE(*now == *c.old_bytes);
    }
    EXPECT_EQ(names_in(folder), before);
}

std::function<void()> nothing(const Text&) {
    return [] {};
}

std::function<void()> make_read_only(const Text& path) {
    SetFileAttributesW(w(path), FILE_ATTRIBUTE_READONLY);
    return [] {};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSaves,
    ::testing::Values(
        // The row as found: a larger text over a 324 KB file on a drive with 1 MB free.
        FailedSave{"DriveFull", true, [](const Text&) { return join(small_drive, u"prog.cpp"); },
                   std::string(324 * 1024, 'o'), nothing, 900 * 1024, u"ディスクの空き容量が足りません"},
        FailedSave{"NewFileOnAFullDrive", true, [](const Text&) { return join(small_drive, u"new.cpp"); },
                   std::nullopt, nothing, 1100 * 1024, u"ディスクの空き容量が足りません"},
        // Nothing can be written beside it, and the drive fills up part-way over the old text.
        FailedSave{"SealedFolderDriveFull", true, [](const Text&) { return join(sealed, u"a.cpp"); },
                   std::string(8 * 1024, 'o'),
                   [](const Text&) -> std::function<void()> {
                       fill_drive(join(small_drive, u"filler"));
                       return [] {};
                   },
                   64 * 1024, u"ディスクの空き容量が足りません"},
        FailedSave{"ReadOnly", false, [](const Text& base) { return join(base, u"readonly.cpp"); },
                   std::string("old\r\n"), make_read_only, 10, u"読み取り専用です"},
        // Another program holds it open and shares nothing.
        FailedSave{"Locked", false, [](const Text& base) { return join(base, u"locked.cpp"); },
                   std::string("locked old\r\n"),
                   [](const Text& path) -> std::function<void()> {
                       HANDLE held = CreateFileW(w(path), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                       EXPECT_NE(held, INVALID_HANDLE_VALUE);
                       return [held] { CloseHandle(held); };
                   },
                   10, u"ほかのプログラムが使用中です"},
        FailedSave{"ReadOnlyInALongFolder", false,
                   [](const Text& base) { return join(make_long_folder(base), u"readonly.cpp"); },
                   std::string("old\r\n"), make_read_only, 10, u"読み取り専用です"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Files, AFolderPastTheClassicLimitSavesBesideAndReplaces) {
    const Text folder = make_long_folder(base);
    const Text path = join(folder, u"a.cpp");
    ASSERT_GT(path.size(), 255u);
    EXPECT_TRUE(save(path, u"first").empty());
    EXPECT_EQ(read_bytes(path), "first\r\n");
    ASSERT_TRUE(SetFileAttributesW(w(path), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(save(path, u"second").empty());
    EXPECT_EQ(read_bytes(path), "second\r\n");
    EXPECT_TRUE(GetFileAttributesW(w(path)) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(names_in(folder), std::vector<Text>{u"a.cpp"});
    const TextRead read = read_text(path);
    EXPECT_EQ(read.status, FileStatus::ok);
    EXPECT_EQ(read.text, u"second\r\n");
}

TEST_F(Files, AFolderThatTakesNoNewFileIsSavedOverInPlace) {
    if (!small_drive_ready())
        GTEST_SKIP() << "T: is missing: scripts/wine-session mounts a 1 MB tmpfs as T: only as root";
    const Text path = join(sealed, u"a.cpp");
    ASSERT_TRUE(write_bytes(path, std::string(5000, 'o')));
    // The folder really refuses a new file.
    EXPECT_FALSE(write_bytes(join(sealed, u"b.cpp"), "b"));
    for (const std::size_t size : {std::size_t{20000}, std::size_t{3}}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(save(path, Text(size, u'n')).empty());
        EXPECT_EQ(read_bytes(path), std::string(size, 'n') + "\r\n");
    }
    EXPECT_EQ(names_in(sealed), std::vector<Text>{u"a.cpp"});
}

// ---- Only disk files

TEST_F(Files, DeviceNamesAreNeitherReadNorWritten) {
    // COM1..9 and LPT1..9 of the test prefix go to /dev/null (scripts/wine-session), so
    // nothing reaches a real port even should this fail.
    std::vector<Text> names = {u"nul.cpp", u"aux.h", u"com1.cpp"};
    for (const Text stem : {u"NUL", u"CON", u"AUX", u"PRN", u"COM1", u"LPT1"}) {
        names.push_back(stem);
        names.push_back(stem + u".cpp");
    }
    {
        for (const Text& name : names) {
            SCOPED_TRACE(narrow(name));
            const Text path = join(base, name);
            EXPECT_EQ(write_text(path, {u"x"}), FileStatus::cannot_write);
            EXPECT_EQ(read_text(path).status, FileStatus::cannot_open);
        }
    }
    EXPECT_TRUE(names_in(base).empty());
}

// ---- The size limit

TEST_F(Files, AFileOverTheLimitIsRefusedBeforeItIsRead) {
    const Text path = join(base, u"ten.cpp");
    ASSERT_TRUE(write_bytes(path, "0123456789"));
    EXPECT_EQ(read_text(path, 10).status, FileStatus::ok);
    EXPECT_EQ(read_text(path, 10).text, u"0123456789");
    EXPECT_EQ(read_text(path, 9).status, FileStatus::too_large);

    // The program's own limit, one byte over: a file only given its length (sparse under
    // Wine), refused unread.
    const Text big = join(base, u"big.cpp");
    HANDLE file = CreateFileW(w(big), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(core::largest_source + 1);
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
    EXPECT_EQ(read_text(big, core::largest_source).status, FileStatus::too_large);
    MessageBoxAnswerer answerer;
    EXPECT_EQ(core::load_source(big), std::nullopt);
    const auto boxes = answerer.take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"「" + big + u"」は大きすぎて開けません (128 MB まで)");
}

// ---- Out of memory in an event

TEST(Events, OutOfMemoryInAClickRunsTheHandlerForItAndTheProgramGoesOn) {
    namespace seam = platform::win32::testing;
    int told = 0, clicked = 0;
    bool fail = true;
    platform::set_out_of_memory_handler([&told] { ++told; });
    platform::Window* window = platform::create_window({u"Oom", u"oom", {3000, 2000}}, {});
    platform::create_button(window, u"Command1", {0, 0, 1200, 400}, u"OK", [&] {
        if (fail) throw std::bad_alloc();
        ++clicked;
    });
    platform::show_window(window);
    HWND button = seam::control_handle(u"Oom", u"Command1");
    ASSERT_NE(button, nullptr);
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(told, 1);
    fail = false;
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(told, 1);
    platform::set_out_of_memory_handler({});
    platform::close_window(window);
    seam::process_pending_messages();
    seam::reset_program();
}

// ---- Network folders

TEST(FolderTree, ShowsADriveOrANetworkShareAndRefusesWhatHasNoRoot) {
    // Wine has no network share to list: the tree is checked as the lists build it. The
    // file list refuses exactly the folders that get no tree, so a click in it composes
    // the folder the tree shows (the path of its current line) and the file's name.
    struct Case {
        Text full;
        std::vector<Text> subfolders, lines, paths;
        std::size_t current;
    };
    const Text share = u"\\\\server\\share";
    for (const Case& c : {
             Case{u"C:\\", {u"a"}, {u"C:\\", u"  a"}, {u"C:\\", u"C:\\a"}, 0},
             Case{u"C:\\src\\p", {u"s"}, {u"C:\\", u"  src", u"    p", u"      s"},
                  {u"C:\\", u"C:\\src", u"C:\\src\\p", u"C:\\src\\p\\s"}, 2},
             Case{share + u"\\proj", {u"sub"}, {share, u"  proj", u"    sub"},
                  {share, share + u"\\proj", share + u"\\proj\\sub"}, 1},
             Case{share, {}, {share}, {share}, 0},
             Case{u"\\\\server", {}, {}, {}, 0},
             Case{u"\\\\\\share", {}, {}, {}, 0},
             Case{u"\\\\?\\C:\\x", {}, {}, {}, 0},
             Case{u"\\\\.\\nul", {}, {}, {}, 0},
         }) {
        SCOPED_TRACE(narrow(c.full));
        const platform::win32::FolderTree tree = platform::win32::folder_tree(c.full, c.subfolders);
        EXPECT_EQ(tree.lines, c.lines);
        EXPECT_EQ(tree.paths, c.paths);
        if (!c.lines.empty()) {
            EXPECT_EQ(tree.current, c.current);
            EXPECT_EQ(tree.paths[tree.current], c.full);
        }
    }
}

}  // namespace

namespace {

// ---- A file with other names, the temp beside, the replace's recovery

// The kept copies of in-place saves, in %LOCALAPPDATA%\Mavo.

// Both names of a hard-linked file see the new text: it is written in place, never
// replaced by a new file under one name.
TEST_F(Files, AFileWithTwoNamesIsSavedForBoth) {
    const Text first = join(base, u"a.cpp"), second = join(base, u"b.cpp");
    ASSERT_TRUE(write_bytes(first, "old\r\n"));
    ASSERT_TRUE(CreateHardLinkW(w(second), w(first), nullptr));
    EXPECT_TRUE(save(first, u"new").empty());
    EXPECT_EQ(read_bytes(first), "new\r\n");
    EXPECT_EQ(read_bytes(second), "new\r\n");
    EXPECT_EQ(names_in(base), (std::vector<Text>{u"a.cpp", u"b.cpp"}));
    EXPECT_TRUE(kept_copies().empty());
}

// While a large save writes, its temp is hidden: another program's file list does not
// show it, and a killed save leaves nothing in sight.
TEST_F(Files, TheTempIsHiddenWhileTheSaveWritesIt) {
    const Text path = join(base, u"a.cpp");
    ASSERT_TRUE(write_bytes(path, "old\r\n"));
    std::atomic<bool> done{false};
    std::thread saving([&] {
        core::save_file(path, std::string(64 << 20, 'n'));
        done = true;
    });
    int seen = 0, hidden = 0;
    while (!done) {
        for (const Text& name : names_in(base)) {
            // Looked at without opening it, which would hold up the save's rename.
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (name == u"a.cpp" || !GetFileAttributesExW(w(join(base, name)), GetFileExInfoStandard, &data)) continue;
            ++seen;
            hidden += (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        }
    }
    saving.join();
    EXPECT_GT(seen, 0) << "the save was over before the temp could be seen";
    EXPECT_EQ(hidden, seen);
    EXPECT_EQ(names_in(base), std::vector<Text>{u"a.cpp"});
    EXPECT_EQ(GetFileAttributesW(w(path)) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// What a listing meets the moment ReplaceFileW has moved the old file aside: every name
// but the file's own, and whether each is hidden.
std::vector<std::pair<Text, bool>> met_beside;
Text listed_folder;

BOOL replace_and_look(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
    const BOOL done = ::ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    for (const Text& name : names_in(listed_folder)) {
        if (name == u"a.cpp") continue;
        met_beside.emplace_back(name, (GetFileAttributesW(w(join(listed_folder, name))) & FILE_ATTRIBUTE_HIDDEN) != 0);
    }
    return done;
}

// The old file, moved aside under a name of ours on its way out, is hidden there like the
// temp; the file itself keeps its own attributes.
TEST_F(Files, TheOldFileMovedAsideIsHiddenToo) {
    const Text path = join(base, u"a.cpp");
    ASSERT_TRUE(write_bytes(path, std::string(1 << 20, 'o')));
    ASSERT_TRUE(SetFileAttributesW(w(path), FILE_ATTRIBUTE_ARCHIVE));
    listed_folder = base;
    met_beside.clear();
    win32_tests::stand_in_for_replace_file(replace_and_look);
    const FileStatus status = core::save_file(path, "new\r\n");
    win32_tests::stand_in_for_replace_file(nullptr);
    EXPECT_EQ(status, FileStatus::ok);
    ASSERT_FALSE(met_beside.empty()) << "ReplaceFileW left no backup to look at";
    for (const auto& [name, hidden] : met_beside) EXPECT_TRUE(hidden) << "shown: " << std::string(name.begin(), name.end());
    EXPECT_EQ(read_bytes(path), "new\r\n");
    EXPECT_EQ(GetFileAttributesW(w(path)) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), DWORD{FILE_ATTRIBUTE_ARCHIVE});
    EXPECT_EQ(names_in(base), std::vector<Text>{u"a.cpp"});
}

// Another user's file is written where it is, its old bytes kept meanwhile: a new file
// would be the saver's, and the file would change hands. (Wine keeps no owners: the owner
// query is stood in for.)
TEST_F(Files, AnotherUsersFileIsWrittenInPlaceAndStaysTheirs) {
    const Text path = join(base, u"a.cpp");
    ASSERT_TRUE(write_bytes(path, "old\r\n"));
    auto identity = [&] {
        HANDLE file = CreateFileW(w(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        GetFileInformationByHandle(file, &info);
        CloseHandle(file);
        return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    };
    const std::uint64_t before = identity();
    met_beside.clear();
    listed_folder = base;
    win32_tests::stand_in_for_replace_file(replace_and_look);
    win32_tests::pretend_files_are_anothers(true);
    const FileStatus status = core::save_file(path, "new text\r\n");
    win32_tests::pretend_files_are_anothers(false);
    win32_tests::stand_in_for_replace_file(nullptr);
    EXPECT_EQ(status, FileStatus::ok);
    EXPECT_EQ(read_bytes(path), "new text\r\n");
    EXPECT_EQ(identity(), before) << "replaced by another file";
    EXPECT_TRUE(met_beside.empty()) << "ReplaceFileW was called";
    EXPECT_EQ(names_in(base), std::vector<Text>{u"a.cpp"});
    EXPECT_TRUE(kept_copies().empty());
}

// ReplaceFileW's failures, which Wine never gives, stood in for with what Windows leaves
// behind for each: 1175, nothing moved; 1176, the old file moved to the backup name and
// the new one left; 1177, the same from a later step. The file ends old or new, whole,
// with nothing beside it.
BOOL refuse_1175(const wchar_t*, const wchar_t*, const wchar_t*) {
    SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
    return FALSE;
}
BOOL moved_aside_1176(const wchar_t* replaced, const wchar_t*, const wchar_t* backup) {
    MoveFileW(replaced, backup);
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
}
BOOL moved_aside_1177(const wchar_t* replaced, const wchar_t*, const wchar_t* backup) {
    MoveFileW(replaced, backup);
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    return FALSE;
}
BOOL old_gone(const wchar_t* replaced, const wchar_t*, const wchar_t*) {
    DeleteFileW(replaced);
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
}

TEST_F(Files, EveryWayTheReplaceFailsEndsWithAWholeFile) {
    struct Case {
        const char* what;
        win32_tests::ReplaceFileCall call;
        std::string after;
    };
    const Case cases[] = {
        {"1175: nothing moved, so written in place", refuse_1175, "new\r\n"},
        {"1176: the old file moved aside is put back", moved_aside_1176, "old\r\n"},
        {"1177: the same", moved_aside_1177, "old\r\n"},
        {"the old file gone: the new one takes its name", old_gone, "new\r\n"},
    };
    const Text path = join(base, u"a.cpp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_bytes(path, "old\r\n"));
        ASSERT_TRUE(SetFileAttributesW(w(path), FILE_ATTRIBUTE_ARCHIVE));
        win32_tests::stand_in_for_replace_file(c.call);
        const FileStatus status = core::save_file(path, "new\r\n");
        win32_tests::stand_in_for_replace_file(nullptr);
        EXPECT_EQ(status, c.after == "new\r\n" ? FileStatus::ok : FileStatus::cannot_write);
        EXPECT_EQ(read_bytes(path), c.after);
        EXPECT_EQ(names_in(base), std::vector<Text>{u"a.cpp"});
        EXPECT_EQ(GetFileAttributesW(w(path)) & FILE_ATTRIBUTE_HIDDEN, 0u);
    }
    EXPECT_TRUE(kept_copies().empty());
}

}  // namespace

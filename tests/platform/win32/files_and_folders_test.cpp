// The Win32 backend on a real (Wine) Windows: files and folders with Japanese names, the
// kinds of files, all-or-nothing saves.
#include <gtest/gtest.h>


#include "core/files.h"
#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "tests/platform/win32/fixture.h"
#include "tests/support/win32/support.h"
#include "tests/support/win32/win32_testing.h"

namespace {

using namespace win32_tests;
using platform::FileStatus;

// The names mix a space with non-ASCII characters and nest two folders deep, so entering the inner
// folder, reporting it and creating a file there must all carry the wide path through unchanged.
TEST_F(Win32, JapaneseFolderAndFileNamesWork) {
    const Text folder = at(u"日本語 フォルダ");
    const Text inner = join(folder, u"ソ表");
    ASSERT_TRUE(CreateDirectoryW(w(folder), nullptr));
    ASSERT_TRUE(CreateDirectoryW(w(inner), nullptr));
    ASSERT_TRUE(platform::set_current_folder(inner));
    EXPECT_EQ(platform::current_folder(), inner);
    // A bare name resolves against the current folder just entered; reading it back through the
    // full inner path below confirms where it landed.
    ASSERT_EQ(write_text(u"ソース 表.cpp", {u"ｱ"}), FileStatus::ok);
    EXPECT_EQ(platform::file_kind(u"ソース 表.cpp"), platform::FileKind::ordinary);
    // The one-character text must come back as exactly this single byte.
    EXPECT_EQ(read_bytes(join(inner, u"ソース 表.cpp")), "\xB1");
    // ".." climbs one level, and the reported folder must equal the outer path exactly, with no
    // trailing separator.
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
    // The cases run in order, and each failed change leaves the current folder where it was, so
    // "sub" still resolves from base. A bare drive letter is reported as that drive's root with a
    // trailing backslash, unlike any other folder. The last case returns to base, so the checks
    // after the loop start there.
    for (const Case& c : {Case{u"", false, base}, Case{at(u"missing"), false, base}, Case{u"sub", true, at(u"sub")},
                          Case{u"C:", true, u"C:\\"}, Case{base, true, base}}) {
        // Each UTF-16 unit is copied into a char for the trace label.
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        EXPECT_EQ(platform::set_current_folder(c.folder), c.entered);
        EXPECT_EQ(platform::current_folder(), c.after);
    }
    EXPECT_EQ(platform::path_separator(), u'\\');
}

TEST_F(Win32, KindsOfFiles) {
    using platform::FileKind;
    struct Case {
        Text name;
        DWORD attributes;  // 0: a folder
        FileKind kind;
    };
    // Read-only alone keeps a file ordinary, while hidden and system are both reported as hidden.
    for (const Case& c : {Case{u"plain.cpp", FILE_ATTRIBUTE_NORMAL, FileKind::ordinary},
                          Case{u"readonly.cpp", FILE_ATTRIBUTE_READONLY, FileKind::ordinary},
                          Case{u"hidden.cpp", FILE_ATTRIBUTE_HIDDEN, FileKind::hidden},
                          Case{u"system.cpp", FILE_ATTRIBUTE_SYSTEM, FileKind::hidden},
                          Case{u"folder", 0, FileKind::folder}}) {
        // Zero can only mark the folder case because FILE_ATTRIBUTE_NORMAL and the other
        // attributes used here are nonzero.
        if (c.attributes == 0) {
            ASSERT_TRUE(CreateDirectoryW(w(at(c.name)), nullptr));
        } else {
            ASSERT_TRUE(write_bytes(at(c.name), "x"));
            ASSERT_TRUE(SetFileAttributesW(w(at(c.name)), c.attributes));
        }
        // The bare name finds the file only because the current folder starts at base, as the
        // first case of the previous test shows.
        EXPECT_EQ(platform::file_kind(c.name), c.kind) << std::string(c.name.begin(), c.name.end());
    }
    EXPECT_EQ(platform::file_kind(u"missing.cpp"), FileKind::missing);
    // An empty name is reported as missing rather than failing in any other way.
    EXPECT_EQ(platform::file_kind(u""), FileKind::missing);
    EXPECT_EQ(platform::file_kind(u"NUL"), FileKind::device);
}

// The old file is 100000 bytes and the new text is 5, so any leftover tail would show up in the
// byte comparison below.
TEST_F(Win32, ASaveReplacesTheWholeFileKeepsItsAttributesAndLeavesNothingBehind) {
    ASSERT_TRUE(write_bytes(at(u"a.cpp"), std::string(100000, 'o')));
    ASSERT_TRUE(SetFileAttributesW(w(at(u"a.cpp")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(write_text(at(u"a.cpp"), {u"new", u"\r\n"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(at(u"a.cpp")), "new\r\n");
    // The hidden attribute set on the old file must still be on the replaced one.
    EXPECT_TRUE(GetFileAttributesW(w(at(u"a.cpp"))) & FILE_ATTRIBUTE_HIDDEN);
    ASSERT_EQ(write_text(at(u"b.cpp"), {u"b"}), FileStatus::ok);
    // Only the two saved names remain, so the save leaves no temporary file behind.
    EXPECT_EQ(names_in(base), (std::vector<Text>{u"a.cpp", u"b.cpp"}));
}

TEST_F(Win32, AFailedSaveLeavesTheOldFileAsItWas) {
    ASSERT_TRUE(write_bytes(at(u"locked.cpp"), "old\r\n"));
    ASSERT_TRUE(SetFileAttributesW(w(at(u"locked.cpp")), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(w(at(u"folder")), nullptr));
    // The four targets are a read-only file, a folder, a file in a missing folder and an empty
    // name, and each must fail as cannot_write.
    for (const Text& name : {at(u"locked.cpp"), at(u"folder"), join(at(u"missing"), u"a.cpp"), Text()}) {
        EXPECT_EQ(write_text(name, {u"new"}), FileStatus::cannot_write)
            << std::string(name.begin(), name.end());
    }
    EXPECT_EQ(read_bytes(at(u"locked.cpp")), "old\r\n");
    // The failed saves leave no partial or temporary file in the folder.
    EXPECT_EQ(names_in(base), (std::vector<Text>{u"folder", u"locked.cpp"}));
    EXPECT_EQ(read_text(at(u"missing.cpp")).status, FileStatus::cannot_open);
    EXPECT_EQ(read_text(at(u"folder")).status, FileStatus::cannot_open);
}

// ---- Why: each real error Windows gives, in platform.h's words

using platform::Reason;

// Yields only the Reason from a read_file call, leaving out the raw error number.
Reason read_failure_of(const Text& name) { return platform::read_file(name).why.reason; }

// Also checks that the save failed as cannot_write, so every caller tests both the status and the
// reason. The reason arrives through the Failure passed by pointer.
Reason save_failure_of(const Text& name) {
    platform::Failure why;
    EXPECT_EQ(core::save_file(name, "new\r\n", &why), FileStatus::cannot_write) << std::string(name.begin(), name.end());
    return why.reason;
}

TEST_F(Win32, ReadFailuresSayWhy) {
    ASSERT_TRUE(CreateDirectoryW(w(at(u"folder")), nullptr));
    struct Case {
        Text name;
        Reason reason;
    };
    // A folder opened as a file gives "access denied": the backend says folder.
    for (const Case& c : {Case{at(u"missing.cpp"), Reason::not_found}, Case{join(at(u"missing"), u"a.cpp"), Reason::not_found},
                          Case{at(u"folder"), Reason::folder}, Case{u"NUL", Reason::device}}) {
        EXPECT_EQ(read_failure_of(c.name), c.reason) << std::string(c.name.begin(), c.name.end());
    }
    // Besides the Reason, the failure keeps the raw Windows error number.
    EXPECT_EQ(platform::read_file(at(u"missing.cpp")).why.error, static_cast<int>(ERROR_FILE_NOT_FOUND));
    // Held by another program that shares it with no one.
    ASSERT_TRUE(write_bytes(at(u"held.cpp"), "x"));
    // A share mode of 0 denies every other open, so the read hits a sharing violation for as long
    // as this handle stays open.
    HANDLE held = CreateFileW(w(at(u"held.cpp")), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_failure_of(at(u"held.cpp")), Reason::in_use);
    // Closed only after the check, so the lock is in force during the read.
    CloseHandle(held);
}

TEST_F(Win32, SaveFailuresSayWhy) {
    ASSERT_TRUE(write_bytes(at(u"locked.cpp"), "old\r\n"));
    ASSERT_TRUE(SetFileAttributesW(w(at(u"locked.cpp")), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(w(at(u"folder")), nullptr));
    EXPECT_EQ(save_failure_of(at(u"locked.cpp")), Reason::read_only);
    EXPECT_EQ(save_failure_of(at(u"folder")), Reason::folder);
    EXPECT_EQ(save_failure_of(join(at(u"missing"), u"a.cpp")), Reason::not_found);
    EXPECT_EQ(save_failure_of(u"NUL"), Reason::device);
    // The refused save must not have touched the read-only file's bytes.
    EXPECT_EQ(read_bytes(at(u"locked.cpp")), "old\r\n");
}

// Windows takes these names as devices in any folder, whatever follows them: each is told
// as a device (never as a handle the system could not use), reading, saving and looking
// alike, and a name made full keeps the folder and the name the user gave.
TEST_F(Win32, ADeviceByAnyNameIsADevice) {
    // The names cover both letter cases, added extensions and a trailing dot.
    for (const Text& name : {Text(u"nul.cpp"), Text(u"CON"), Text(u"con."), Text(u"COM1.h"), Text(u"NUL"),
                             Text(u"lpt1.txt"), Text(u"aux")}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        const Text path = at(name);
        // Making the name full must give base plus the name, not a device path.
        EXPECT_EQ(platform::absolute_path(name, base), path);
        // The "sub\.." detour is folded away and gives the same full path.
        EXPECT_EQ(platform::absolute_path(u"sub\\..\\" + name, base), path);
        EXPECT_EQ(platform::file_kind(path), platform::FileKind::device);
        EXPECT_EQ(read_failure_of(path), Reason::device);
        EXPECT_EQ(save_failure_of(path), Reason::device);
    }
    // Names that only look like one are files.
    for (const Text& name : {Text(u"null.cpp"), Text(u"console.cpp")}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(platform::absolute_path(name, base), at(name));
        // These are saved as ordinary files and then reported as such.
        EXPECT_EQ(core::save_file(at(name), "new\r\n"), FileStatus::ok);
        EXPECT_EQ(platform::file_kind(at(name)), platform::FileKind::ordinary);
    }
}

TEST_F(Win32, FoldersThatCannotBeEnteredSayWhy) {
    ASSERT_TRUE(write_bytes(at(u"file"), ""));
    // last_failure reports the reason of the call that just failed.
    EXPECT_FALSE(platform::set_current_folder(at(u"missing")));
    EXPECT_EQ(platform::last_failure().reason, Reason::not_found);
    // An empty folder name fails with not_found, just like a missing folder.
    EXPECT_FALSE(platform::set_current_folder(u""));
    EXPECT_EQ(platform::last_failure().reason, Reason::not_found);
}

// No fixture is needed: reason_of is a pure mapping from an error number to a Reason.
TEST(Win32Failures, ErrorNumbersMapToTheirReason) {
    const std::pair<DWORD, Reason> cases[] = {
        {ERROR_FILE_NOT_FOUND, Reason::not_found},     {ERROR_PATH_NOT_FOUND, Reason::not_found},
        {ERROR_INVALID_NAME, Reason::not_found},       {ERROR_BAD_NETPATH, Reason::not_found},
        {ERROR_INVALID_DRIVE, Reason::not_found},      {ERROR_ACCESS_DENIED, Reason::no_access},
        {ERROR_DISK_FULL, Reason::disk_full},          {ERROR_HANDLE_DISK_FULL, Reason::disk_full},
        {ERROR_SHARING_VIOLATION, Reason::in_use},     {ERROR_LOCK_VIOLATION, Reason::in_use},
        {ERROR_WRITE_PROTECT, Reason::read_only},      {ERROR_FILE_TOO_LARGE, Reason::too_large},
        {ERROR_SEM_TIMEOUT, Reason::not_answering},    {ERROR_NETNAME_DELETED, Reason::not_answering},
        {ERROR_NOT_READY, Reason::other},
    };
    // Streaming the error puts the failing number into the message.
    for (const auto& [error, reason] : cases) EXPECT_EQ(platform::win32::reason_of(error), reason) << error;
    // The system's own words where the program has none.
    EXPECT_FALSE(platform::error_words(ERROR_NOT_READY).empty());
}

}  // namespace

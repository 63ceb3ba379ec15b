// The Win32 backend on a real (Wine) Windows: files and folders with Japanese names, the
// kinds of files, all-or-nothing saves.
#include <gtest/gtest.h>


#include "platform/platform.h"
#include "tests/platform/win32/fixture.h"
#include "tests/support/win32/support.h"
#include "tests/support/win32/win32_testing.h"

namespace {

using namespace win32_tests;
using platform::FileStatus;

TEST_F(Win32, JapaneseFolderAndFileNamesWork) {
    const Text folder = at(u"日本語 フォルダ");
    const Text inner = join(folder, u"ソ表");
    ASSERT_TRUE(CreateDirectoryW(w(folder), nullptr));
    ASSERT_TRUE(CreateDirectoryW(w(inner), nullptr));
    ASSERT_TRUE(platform::set_current_folder(inner));
    EXPECT_EQ(platform::current_folder(), inner);
    ASSERT_EQ(write_text(u"ソース 表.cpp", {u"ｱ"}), FileStatus::ok);
    EXPECT_EQ(platform::file_kind(u"ソース 表.cpp"), platform::FileKind::ordinary);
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

TEST_F(Win32, KindsOfFiles) {
    using platform::FileKind;
    struct Case {
        Text name;
        DWORD attributes;  // 0: a folder
        FileKind kind;
    };
    for (const Case& c : {Case{u"plain.cpp", FILE_ATTRIBUTE_NORMAL, FileKind::ordinary},
                          Case{u"readonly.cpp", FILE_ATTRIBUTE_READONLY, FileKind::ordinary},
                          Case{u"hidden.cpp", FILE_ATTRIBUTE_HIDDEN, FileKind::hidden},
                          Case{u"system.cpp", FILE_ATTRIBUTE_SYSTEM, FileKind::hidden},
                          Case{u"folder", 0, FileKind::folder}}) {
        if (c.attributes == 0) {
            ASSERT_TRUE(CreateDirectoryW(w(at(c.name)), nullptr));
        } else {
            ASSERT_TRUE(write_bytes(at(c.name), "x"));
            ASSERT_TRUE(SetFileAttributesW(w(at(c.name)), c.attributes));
        }
        EXPECT_EQ(platform::file_kind(c.name), c.kind) << std::string(c.name.begin(), c.name.end());
    }
    EXPECT_EQ(platform::file_kind(u"missing.cpp"), FileKind::missing);
    EXPECT_EQ(platform::file_kind(u""), FileKind::missing);
    EXPECT_EQ(platform::file_kind(u"NUL"), FileKind::device);
}

TEST_F(Win32, ASaveReplacesTheWholeFileKeepsItsAttributesAndLeavesNothingBehind) {
    ASSERT_TRUE(write_bytes(at(u"a.cpp"), std::string(100000, 'o')));
    ASSERT_TRUE(SetFileAttributesW(w(at(u"a.cpp")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(write_text(at(u"a.cpp"), {u"new", u"\r\n"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(at(u"a.cpp")), "new\r\n");
    EXPECT_TRUE(GetFileAttributesW(w(at(u"a.cpp"))) & FILE_ATTRIBUTE_HIDDEN);
    ASSERT_EQ(write_text(at(u"b.cpp"), {u"b"}), FileStatus::ok);
    EXPECT_EQ(names_in(base), (std::vector<Text>{u"a.cpp", u"b.cpp"}));
}

TEST_F(Win32, AFailedSaveLeavesTheOldFileAsItWas) {
    ASSERT_TRUE(write_bytes(at(u"locked.cpp"), "old\r\n"));
    ASSERT_TRUE(SetFileAttributesW(w(at(u"locked.cpp")), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(w(at(u"folder")), nullptr));
    for (const Text& name : {at(u"locked.cpp"), at(u"folder"), join(at(u"missing"), u"a.cpp"), Text()}) {
        EXPECT_EQ(write_text(name, {u"new"}), FileStatus::cannot_write)
            << std::string(name.begin(), name.end());
    }
    EXPECT_EQ(read_bytes(at(u"locked.cpp")), "old\r\n");
    EXPECT_EQ(names_in(base), (std::vector<Text>{u"folder", u"locked.cpp"}));
    EXPECT_EQ(read_text(at(u"missing.cpp")).status, FileStatus::cannot_open);
    EXPECT_EQ(read_text(at(u"folder")).status, FileStatus::cannot_open);
}

}  // namespace

// The Win32 backend on a folder whose server stops answering, as a network share's may: a
// FUSE mount of this machine that the Wine session makes (scripts/wine-session), reached
// through Wine's drive Z:, the way a program under Wine meets one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/files.h"
#include "core/messages.h"
#include "platform/platform.h"
#include "tests/platform/win32/fixture.h"
#include "tests/support/win32/support.h"

namespace {

using namespace win32_tests;
using platform::Reason;
using Clock = std::chrono::steady_clock;

// A path of this machine as Wine's drive Z: names it.
Text z_path(const std::string& path) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
    Text z = u"Z:" + t(wide.c_str());
    for (char16_t& c : z)
        if (c == u'/') c = u'\\';
    return z;
}

class StalledShare : public Win32 {
protected:
    void SetUp() override {
        Win32::SetUp();
        if (GetFileAttributesW(w(folder)) == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "the session has no stalled mount (it needs root, /dev/fuse and libfuse3)";
    }
    void TearDown() override {
        answer_again();
        // Answered once the server has caught up with the look it held.
        GetFileAttributesW(w(folder));
        Win32::TearDown();
    }
    // Whether `call` succeeds within 5 s once the server answers again: the look it held
    // ends first.
    template <class Call>
    static bool soon(Call call) {
        for (int i = 0; i < 50; ++i, Sleep(100))
            if (call()) return true;
        return false;
    }
    void stop_answering() { ASSERT_TRUE(write_bytes(session + u"\\stalled-stop", "")); }
    void answer_again() { DeleteFileW(w(session + u"\\stalled-stop")); }

    const Text session = z_path(MAVO_WINE_SESSION);
    const Text folder = session + u"\\stalled\\sub";
};

TEST_F(StalledShare, EnteringIsGivenUpOnInTimeAndNeverLandsLater) {
    ASSERT_TRUE(CreateDirectoryW(w(at(u"other")), nullptr));
    stop_answering();
    const auto start = Clock::now();
    EXPECT_FALSE(platform::set_current_folder(folder));
    EXPECT_EQ(platform::last_failure().reason, Reason::not_answering);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(platform::current_folder(), base);
    // Asked again while the first look is still out: refused as well, not entered.
    EXPECT_FALSE(platform::set_current_folder(folder));
    EXPECT_EQ(platform::last_failure().reason, Reason::not_answering);
    EXPECT_EQ(platform::current_folder(), base);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

    // The user goes elsewhere; then the server answers again, and the look given up on
    // comes back: the working folder stays where the user went.
    ASSERT_TRUE(platform::set_current_folder(at(u"other")));
    answer_again();
    EXPECT_NE(GetFileAttributesW(w(folder)), INVALID_FILE_ATTRIBUTES);
    Sleep(500);  // time for a late entering to land, were there one
    EXPECT_EQ(platform::current_folder(), at(u"other"));
    // And it is entered as any folder once it answers.
    EXPECT_TRUE(soon([&] { return platform::set_current_folder(folder); }));
    EXPECT_EQ(platform::current_folder(), folder);
}

TEST_F(StalledShare, ListsRefuseItInTimeAndStayWhereTheyWere) {
    platform::Window* dialog = platform::create_window({u"Form2", u"file open", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* folders = platform::create_folder_list(dialog, u"Dir1", {2760, 1200, 1815, 2190}, nullptr, nullptr);
    platform::Control* files = platform::create_file_list(dialog, u"File1", {120, 480, 2535, 2970}, nullptr, nullptr);
    stop_answering();
    const auto start = Clock::now();
    EXPECT_FALSE(platform::set_folder_path(folders, folder));
    EXPECT_EQ(platform::last_failure().reason, Reason::not_answering);
    EXPECT_FALSE(platform::set_file_list_path(files, folder));
    EXPECT_EQ(platform::last_failure().reason, Reason::not_answering);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(platform::folder_path(folders), base);
    answer_again();
    EXPECT_TRUE(soon([&] { return platform::set_folder_path(folders, folder); }));
    EXPECT_EQ(platform::folder_path(folders), folder);
    EXPECT_TRUE(platform::set_file_list_path(files, folder));
    platform::close_window(dialog);
}

TEST_F(StalledShare, TheUserIsToldTheFolderDoesNotAnswer) {
    stop_answering();
    MessageBoxAnswerer answerer;
    EXPECT_FALSE(core::enter_folder_of(folder + u"\\a.cpp"));
    const auto boxes = answerer.take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, core::messages::cannot_open_folder(folder, {Reason::not_answering, 0}));
    EXPECT_NE(boxes[0].text.find(u"応答がありません"), Text::npos);
    EXPECT_EQ(platform::current_folder(), base);
}

}  // namespace

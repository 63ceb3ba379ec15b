// The Qt backend on its own, through the real widgets: a mount whose server stopped
// answering (a stalled NFS or sshfs mount).
#include "tests/platform/qt/fuse_server.h"
#include "tests/platform/qt/qt_backend.h"
#include "platform/platform.h"
#include "platform/posix/backend.h"

#include <QComboBox>
#include <fstream>
#include <QTreeWidget>
#include <QListWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <spawn.h>
#include <chrono>
#include <sys/mount.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

// Tests the Qt backend, through its real widgets, against a FUSE mount whose server stopped
// answering. The fixture mounts the server in a fresh temporary directory and arms a 60-second
// alarm, so a hang fails the test instead of stopping the run. One test expects the mount to
// appear as a drive and to be refused quickly. The other expects a folder holding links into the
// mount to be listed with those links left out.
extern char** environ;

namespace {

using namespace qt_tests;
namespace fs = std::filesystem;

#ifdef MAVO_STALLED_FUSE
class StalledMount : public QtBackend {
protected:
    // Missing root, a missing /dev/fuse or a refused mount skips the test rather than failing it.
    // mkdtemp rewrites the XXXXXX in pattern in place, so holder receives the name actually
    // created.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a FUSE file system";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing";
        char pattern[] = "/tmp/mavo-qt-stalled-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        holder = pattern;
        point = holder / "stalled";
        fs::create_directory(point);
        if (!server.start(point, {"-f", "-s"})) GTEST_SKIP() << "the FUSE mount was refused here";
        // A hang fails the test instead of stopping the run.
        ::alarm(60);
    }
    // alarm(0) cancels the pending SIGALRM so it cannot fire during a later test. The error_code
    // overload of remove_all reports a failed removal instead of throwing.
    void TearDown() override {
        ::alarm(0);
        QtBackend::TearDown();
        server.stop();
        std::error_code error;
        fs::remove_all(holder, error);
    }

    // holder is the temporary directory; point is the mount point inside it.
    fs::path holder, point;
    FuseServer server;
};

TEST_F(StalledMount, IsListedAsADriveAndRefusedWhenChosenWithoutAHang) {
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    platform::create_drive_list(w, u"Drive1", {0, 0, 1800, 300}, nullptr);
    platform::Control* dir = platform::create_folder_list(w, u"Dir1", {0, 0, 1800, 2000}, nullptr, nullptr);
    platform::Control* files = platform::create_file_list(w, u"File1", {0, 0, 1800, 2000}, nullptr, nullptr);
    auto* combo = qobject_cast<QComboBox*>(platform::qt_testing::find_control(u"Form2", u"Drive1"));
    // The drive list must offer the mount point, given by its full path, as one of its drives.
    ASSERT_NE(combo->findText(QString::fromStdString(point.string())), -1) << "the mount is one of the drives";

    const Text stalled = QString::fromStdString(point.string()).toStdU16String();
    const Text before = platform::folder_path(dir);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::set_folder_path(dir, stalled));
    EXPECT_FALSE(platform::set_file_list_path(files, stalled + u"/sub"));
    // The 10-second bound sits well under the 60-second alarm, so a slow refusal fails this check
    // instead of triggering the alarm.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A refused path must leave the folder list where it was.
    EXPECT_EQ(platform::folder_path(dir), before);
}

// A folder that holds a link into the stalled mount: the lists are built and show what
// answers, the link left out, instead of hanging the program on it.
TEST_F(StalledMount, ListsOfAFolderWithALinkIntoItShowWhatAnswers) {
    const fs::path shown = holder / "shown";
    fs::create_directory(shown);
    fs::create_directory(shown / "sub");
    std::ofstream(shown / "a.cpp").close();
    fs::create_symlink(point / "sub", shown / "to-the-mount");
    fs::create_symlink(point / "a.cpp", shown / "to-a-file-there.cpp");
    // The folder list is built while the working directory is shown, and its current item's
    // children are checked below.
    const fs::path before = fs::current_path();
    fs::current_path(shown);
    const auto start = std::chrono::steady_clock::now();
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    platform::create_folder_list(w, u"Dir1", {0, 0, 1800, 2000}, nullptr, nullptr);
    platform::Control* files = platform::create_file_list(w, u"File1", {0, 0, 1800, 2000}, nullptr, nullptr);
    const bool listed = platform::set_file_list_path(files, QString::fromStdString(shown.string()).toStdU16String());
    const auto took = std::chrono::steady_clock::now() - start;
    // The working directory is restored before any check, so the early return of ASSERT_EQ cannot
    // leave it changed.
    fs::current_path(before);
    EXPECT_TRUE(listed);
    EXPECT_LT(took, std::chrono::seconds(15));
    auto* tree = qobject_cast<QTreeWidget*>(platform::qt_testing::find_control(u"Form2", u"Dir1"));
    QStringList folders;
    for (int i = 0; i < tree->currentItem()->childCount(); ++i) folders << tree->currentItem()->child(i)->text(0);
    // Only the real subfolder is expected; the link to-the-mount is left out.
    EXPECT_EQ(folders, QStringList{QStringLiteral("sub")});
    auto* list = qobject_cast<QListWidget*>(platform::qt_testing::find_control(u"Form2", u"File1"));
    // Only a.cpp is expected; the link to-a-file-there.cpp is left out.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("a.cpp"));
}
#endif

}  // namespace

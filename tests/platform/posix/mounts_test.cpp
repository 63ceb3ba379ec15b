// The drive list's mount points and the timed look at a folder, on real mounts.
#include <gtest/gtest.h>
#include <map>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <sys/mount.h>
#include <thread>

#include "platform/posix/mounts.h"
#include "tests/support/posix/support.h"

namespace {

using namespace mavo_test;
using platform::posix::Look;
using namespace std::chrono_literals;

struct MountsCase {
    const char* what;
    const char* text;
    std::vector<std::string> points;
};

class MountTable : public testing::TestWithParam<MountsCase> {};

TEST_P(MountTable, GivesTheDrives) {
    EXPECT_EQ(platform::posix::mount_points(GetParam().text), GetParam().points) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Posix, MountTable,
    testing::Values(
        MountsCase{"empty: the root alone", "", {"/"}},
        MountsCase{"root first, the rest sorted",
                   "/dev/vda1 / ext4 rw 0 0\n/dev/vdc /srv ext4 rw 0 0\n/dev/vdb /home ext4 rw 0 0\n",
                   {"/", "/home", "/srv"}},
        MountsCase{"pseudo and system file systems left out",
                   "proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\ntmpfs /run tmpfs rw 0 0\n"
                   "tmpfs /dev/shm tmpfs rw 0 0\nbinfmt_misc /proc/sys/fs/binfmt_misc binfmt_misc rw 0 0\n"
                   "/dev/sdb1 /run/media/u/USB vfat rw 0 0\nserver:/x /mnt/nfs nfs4 rw 0 0\n",
                   {"/", "/mnt/nfs", "/run/media/u/USB"}},
        MountsCase{"escaped space, tab, newline and backslash; one line without its end",
                   "a /mnt/my\\040disk ext4 rw 0 0\nb /mnt/t\\011\\012\\134 ext4 rw 0 0\nc /mnt/last ext4 rw 0 0",
                   {"/", "/mnt/last", "/mnt/my disk", "/mnt/t\t\n\\"}},
        MountsCase{"mounted twice, and short or odd lines",
                   "a /mnt/x ext4 rw 0 0\nb /mnt/x ext4 rw 0 0\n\nbroken\nc relative ext4 rw 0 0\n",
                   {"/", "/mnt/x"}}));

TEST(Mounts, DriveOfAFolderIsTheLongestMountItLiesUnder) {
    const std::vector<std::string> drives = {"/", "/home", "/home/u/usb", "/homes"};
    const std::pair<const char*, std::size_t> cases[] = {
        {"/", 0}, {"/etc", 0}, {"/home", 1}, {"/home/u", 1}, {"/home/u/usb/x", 2},
        {"/homes/a", 3}, {"/home2", 0},
    };
    for (const auto& [folder, expected] : cases) EXPECT_EQ(platform::posix::drive_of(drives, folder), expected) << folder;
}

TEST(Mounts, ThisMachinesListStartsAtTheRoot) {
    const auto points = platform::posix::mount_points();
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front(), "/");
}

TEST(Mounts, LookAtAFolder) {
    TempFolder temp;
    fs::create_directory(temp / "open");
    fs::create_directory(temp / "closed");
    fs::permissions(temp / "closed", fs::perms(0));
    write_bytes(temp / "file", "");
    const std::pair<fs::path, Look> cases[] = {
        {temp / "open", Look::readable_folder}, {"/", Look::readable_folder},
        {temp / "file", Look::not_readable},    {temp / "missing", Look::not_readable},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(platform::posix::look_at_folder(path), expected) << path;
    EXPECT_EQ(as_unprivileged([&] { return static_cast<int>(platform::posix::look_at_folder(temp / "closed")); }),
              static_cast<int>(Look::not_readable));
}

// The entries of a folder and what each is, links followed; a folder that cannot be read
// gives nothing.
TEST(Mounts, ReadAFolder) {
    using platform::FileKind;
    TempFolder temp;
    fs::create_directory(temp / "sub");
    write_bytes(temp / "a.cpp", "");
    write_bytes(temp / ".hidden", "");
    fs::create_symlink("a.cpp", temp / "file-link");
    fs::create_symlink("sub", temp / "folder-link");
    fs::create_symlink("nowhere", temp / "dangling");
    const auto entries = platform::posix::read_folder(temp.path());
    ASSERT_TRUE(entries);
    std::map<std::string, FileKind> kinds;
    for (const auto& entry : *entries) kinds[entry.name] = entry.kind;
    const std::map<std::string, FileKind> expected = {
        {".", FileKind::hidden},          {"..", FileKind::hidden},           {"sub", FileKind::folder},
        {"a.cpp", FileKind::ordinary},    {".hidden", FileKind::hidden},      {"file-link", FileKind::ordinary},
        {"folder-link", FileKind::folder}, {"dangling", FileKind::missing},
    };
    EXPECT_EQ(kinds, expected);
    EXPECT_FALSE(platform::posix::read_folder(temp / "missing"));
    EXPECT_FALSE(platform::posix::read_folder(temp / "a.cpp"));
}

// ---- A mount whose server never answers.

#ifdef MAVO_STALLED_FUSE
class StalledMount : public testing::Test {
protected:
    void SetUp() override {
        if (!running_as_root()) GTEST_SKIP() << "needs root to mount a FUSE file system";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing";
        fs::create_directory(point);
        const std::string where = point.string();
        const char* argv[] = {MAVO_STALLED_FUSE, "-f", "-s", where.c_str(), nullptr};
        if (::posix_spawn(&server, MAVO_STALLED_FUSE, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            GTEST_SKIP() << "could not start the FUSE server";
        // Mounted once the mount table says so (read as text: a look would hang).
        for (int i = 0; i < 100 && !mounted(); ++i) std::this_thread::sleep_for(50ms);
        if (!mounted()) GTEST_SKIP() << "the FUSE mount was refused here";
    }
    void TearDown() override {
        if (server > 0) {
            // Ending the server ends the mount: the looks still waiting get an error.
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
            ::umount2(point.c_str(), MNT_DETACH);
        }
    }
    bool mounted() {
        const auto points = platform::posix::mount_points();
        return std::find(points.begin(), points.end(), point.string()) != points.end();
    }

    TempFolder temp;
    fs::path point = temp / "stalled";
    pid_t server = 0;
};

TEST_F(StalledMount, TheDriveListIsBuiltWithoutWaitingOnIt) {
    auto list = std::async(std::launch::async, [] { return platform::posix::mount_points(); });
    ASSERT_EQ(list.wait_for(5s), std::future_status::ready) << "the list waited on the mount";
    const auto points = list.get();
    EXPECT_NE(std::find(points.begin(), points.end(), point.string()), points.end());
}

TEST_F(StalledMount, ALookAtItGivesNoAnswerInTime) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::posix::look_at_folder(point, 300ms), Look::no_answer);
    EXPECT_EQ(platform::posix::look_at_folder(point / "sub", 300ms), Look::no_answer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // The folder that holds it is looked at as usual.
    EXPECT_EQ(platform::posix::look_at_folder(temp.path(), 2000ms), Look::readable_folder);
}

// A folder that holds a link into the stalled mount is listed in time, the link left out;
// the stalled folder itself gives nothing, in time.
TEST_F(StalledMount, AFolderWithALinkIntoItIsReadWithoutWaitingOnIt) {
    using platform::FileKind;
    fs::create_directory(temp / "shown");
    write_bytes(temp / "shown" / "a.cpp", "");
    fs::create_directory(temp / "shown" / "sub");
    fs::create_symlink(point / "sub", temp / "shown" / "to-the-mount");
    const auto start = std::chrono::steady_clock::now();
    const auto entries = platform::posix::read_folder(temp / "shown", 500ms);
    ASSERT_TRUE(entries);
    std::map<std::string, FileKind> kinds;
    for (const auto& entry : *entries) kinds[entry.name] = entry.kind;
    EXPECT_EQ(kinds.count("to-the-mount"), 0u);
    EXPECT_EQ(kinds["a.cpp"], FileKind::ordinary);
    EXPECT_EQ(kinds["sub"], FileKind::folder);
    EXPECT_FALSE(platform::posix::read_folder(point, 500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
#endif

}  // namespace

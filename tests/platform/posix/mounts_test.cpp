// The drive list's mount points and the timed look at a folder, on real mounts.
#include <gtest/gtest.h>
#include <map>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <sys/mount.h>
#include <thread>

#include "platform/posix/backend.h"
#include "tests/support/posix/support.h"

namespace {

using namespace mavo_test;
using platform::posix::Look;
using namespace std::chrono_literals;

// One row of the mount-table test. `text` is laid out as a mount table: device, point, type,
// options and two numbers on each line, with points using octal escapes such as \040. `points` is
// the exact list expected back, in order.
struct MountsCase {
    const char* what;
    const char* text;
    std::vector<std::string> points;
};

// The fixture holds no state. Each MountsCase in the Values list below runs GivesTheDrives once,
// and `what` is printed on failure to name the row.
class MountTable : public testing::TestWithParam<MountsCase> {};

// The whole vector is compared, so order counts. In the second row, /srv comes before /home in the
// text, yet the expected list is "/", "/home", "/srv": the root first, then the rest in byte
// order.
TEST_P(MountTable, GivesTheDrives) {
    EXPECT_EQ(platform::posix::mount_points(GetParam().text), GetParam().points) << GetParam().what;
}

// Row by row: empty text still gives "/". proc, sysfs, tmpfs and binfmt_misc are dropped, while
// vfat under /run/media and nfs4 are kept. \040, \011, \012 and \134 become space, tab, newline
// and backslash, and a last line with no newline still counts. A point mounted twice appears once.
// Blank lines, one-field lines and a relative point add nothing.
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

// Mount tables as real machines write them, and the drive lists they give.
struct DrivesCase {
    const char* what;
    const char* text;
    // As passed in by each row. The rows show that a trailing slash is dropped ("/home/u/" gives
    // "/home/u"), that empty or relative text adds no entry, and that "/" merges with the root
    // entry.
    const char* home;
    // Expected order: "/" first, the home folder second, then the other kept points sorted. In the
    // btrfs row, "/home" therefore follows "/home/u".
    std::vector<std::string> drives;
};

// The fixture holds no state. Each DrivesCase below runs ShowsTheRootTheHomeAndRealFileSystems
// once.
class DriveList : public testing::TestWithParam<DrivesCase> {};

TEST_P(DriveList, ShowsTheRootTheHomeAndRealFileSystems) {
    EXPECT_EQ(platform::posix::drives(GetParam().text, GetParam().home), GetParam().drives) << GetParam().what;
}

// The tables show what is kept and what is left out. Left out: snap squashfs loops, /boot and
// /boot/efi, tmpfs, and the fuse.gvfsd-fuse, fuse.portal, fuse.AppImage and fuse.lxcfs mounts.
// Also left out: WSL's /mnt/wsl*, /usr/lib/wsl and /init, files bound into a container, and
// /var/lib/docker. Kept: the overlay root, /work, 9p /mnt/c and /mnt/d, nfs4, cifs, fuse.sshfs and
// fuseblk, plus removable vfat and iso9660 media.
INSTANTIATE_TEST_SUITE_P(
    Posix, DriveList,
    testing::Values(
        DrivesCase{"a desktop with snaps, an EFI partition, a USB stick and a CD",
                   "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
                   "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
                   "udev /dev devtmpfs rw,nosuid,relatime,size=8131028k,nr_inodes=2032757,mode=755,inode64 0 0\n"
                   "devpts /dev/pts devpts rw,nosuid,noexec,relatime,gid=5,mode=620,ptmxmode=000 0 0\n"
                   "tmpfs /run tmpfs rw,nosuid,nodev,noexec,relatime,size=1631808k,mode=755,inode64 0 0\n"
                   "/dev/nvme0n1p2 / ext4 rw,relatime,errors=remount-ro 0 0\n"
                   "securityfs /sys/kernel/security securityfs rw,nosuid,nodev,noexec,relatime 0 0\n"
                   "tmpfs /dev/shm tmpfs rw,nosuid,nodev,inode64 0 0\n"
                   "tmpfs /run/lock tmpfs rw,nosuid,nodev,noexec,relatime,size=5120k,inode64 0 0\n"
                   "cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid,nodev,noexec,relatime,nsdelegate 0 0\n"
                   "efivarfs /sys/firmware/efi/efivars efivarfs rw,nosuid,nodev,noexec,relatime 0 0\n"
                   "systemd-1 /proc/sys/fs/binfmt_misc autofs rw,relatime,fd=29,pgrp=1,timeout=0,direct 0 0\n"
                   "hugetlbfs /dev/hugepages hugetlbfs rw,relatime,pagesize=2M 0 0\n"
                   "mqueue /dev/mqueue mqueue rw,nosuid,nodev,noexec,relatime 0 0\n"
                   "fusectl /sys/fs/fuse/connections fusectl rw,nosuid,nodev,noexec,relatime 0 0\n"
                   "/dev/loop0 /snap/core20/2105 squashfs ro,nodev,relatime,errors=continue 0 0\n"
                   "/dev/loop1 /snap/firefox/3836 squashfs ro,nodev,relatime,errors=continue 0 0\n"
                   "/dev/nvme0n1p1 /boot/efi vfat rw,relatime,fmask=0077,dmask=0077,codepage=437 0 0\n"
                   "tmpfs /run/snapd/ns tmpfs rw,nosuid,nodev,noexec,relatime,mode=755,inode64 0 0\n"
                   "nsfs /run/snapd/ns/firefox.mnt nsfs rw 0 0\n"
                   "tmpfs /run/user/1000 tmpfs rw,nosuid,nodev,relatime,mode=700,uid=1000,gid=1000 0 0\n"
                   "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw,nosuid,nodev,relatime,user_id=1000 0 0\n"
                   "portal /run/user/1000/doc fuse.portal rw,nosuid,nodev,relatime,user_id=1000 0 0\n"
                   "/dev/sda1 /media/u/USB\\040STICK vfat rw,nosuid,nodev,relatime,uid=1000,utf8,flush 0 0\n"
                   "/dev/sr0 /media/u/Ubuntu\\04022.04 iso9660 ro,nosuid,nodev,relatime,uid=1000 0 0\n",
                   "/home/u",
                   {"/", "/home/u", "/media/u/USB STICK", "/media/u/Ubuntu 22.04"}},
        DrivesCase{"btrfs with /home a subvolume, /boot, tmpfs on /tmp, media under /run/media",
                   "/dev/nvme0n1p3 / btrfs rw,seclabel,relatime,compress=zstd:1,subvolid=257,subvol=/root 0 0\n"
                   "/dev/nvme0n1p3 /home btrfs rw,seclabel,relatime,compress=zstd:1,subvolid=256,subvol=/home 0 0\n"
                   "/dev/nvme0n1p2 /boot ext4 rw,seclabel,relatime 0 0\n"
                   "/dev/nvme0n1p1 /boot/efi vfat rw,relatime,fmask=0077,dmask=0077 0 0\n"
                   "tmpfs /tmp tmpfs rw,seclabel,nosuid,nodev,nr_inodes=1048576,inode64 0 0\n"
                   "selinuxfs /sys/fs/selinux selinuxfs rw,nosuid,noexec,relatime 0 0\n"
                   "/dev/sdb1 /run/media/u/DATA exfat rw,nosuid,nodev,relatime,uid=1000 0 0\n"
                   "/dev/sdc1 /run/media/u/Win ntfs3 rw,nosuid,nodev,relatime,uid=1000 0 0\n",
                   "/home/u/",
                   {"/", "/home/u", "/home", "/run/media/u/DATA", "/run/media/u/Win"}},
        DrivesCase{"WSL: Windows drives over 9p; WSL's own mounts left out",
                   "none /mnt/wsl tmpfs rw,relatime 0 0\n"
                   "drivers /usr/lib/wsl/drivers 9p ro,nosuid,nodev,noatime,aname=drivers;fmask=222,trans=fd 0 0\n"
                   "/dev/sdc / ext4 rw,relatime,discard,errors=remount-ro,data=ordered 0 0\n"
                   "none /mnt/wslg tmpfs rw,relatime 0 0\n"
                   "/dev/sdc /mnt/wslg/distro ext4 ro,relatime,discard,errors=remount-ro,data=ordered 0 0\n"
                   "none /usr/lib/wsl/lib overlay rw,relatime,lowerdir=/gpu_lib_packaged:/gpu_lib_inbox 0 0\n"
                   "rootfs /init rootfs ro,size=8141828k,nr_inodes=2035457 0 0\n"
                   "none /dev devtmpfs rw,nosuid,relatime,size=8141828k,mode=755 0 0\n"
                   "C:\\134 /mnt/c 9p rw,noatime,dirsync,aname=drvfs;path=C:\\;uid=1000;gid=1000,trans=fd 0 0\n"
                   "D:\\134 /mnt/d 9p rw,noatime,dirsync,aname=drvfs;path=D:\\;uid=1000;gid=1000,trans=fd 0 0\n"
                   "none /mnt/wslg/doc overlay rw,relatime,lowerdir=/mnt/wslg/distro 0 0\n",
                   "/home/u",
                   {"/", "/home/u", "/mnt/c", "/mnt/d"}},
        DrivesCase{"a container: the overlay root, files bound from the host, a project folder",
                   "overlay / overlay rw,relatime,lowerdir=/var/lib/docker/overlay2/l/ABC,upperdir=/x,workdir=/y 0 0\n"
                   "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
                   "tmpfs /dev tmpfs rw,nosuid,size=65536k,mode=755,inode64 0 0\n"
                   "shm /dev/shm tmpfs rw,nosuid,nodev,noexec,relatime,size=65536k,inode64 0 0\n"
                   "/dev/sda1 /etc/resolv.conf ext4 rw,relatime 0 0\n"
                   "/dev/sda1 /etc/hostname ext4 rw,relatime 0 0\n"
                   "/dev/sda1 /etc/hosts ext4 rw,relatime 0 0\n"
                   "/dev/sda1 /work ext4 rw,relatime 0 0\n",
                   "/root",
                   {"/", "/root", "/work"}},
        DrivesCase{"network shares and FUSE mounts: a user's kept, the programs' own left out",
                   "/dev/vda1 / ext4 rw,relatime 0 0\n"
                   "server:/export/home /mnt/nfs nfs4 rw,relatime,vers=4.2,addr=10.0.0.2 0 0\n"
                   "//nas/share /mnt/nas cifs rw,relatime,vers=3.1.1,cache=strict,username=u 0 0\n"
                   "u@host:/src /home/u/remote fuse.sshfs rw,nosuid,nodev,relatime,user_id=1000,group_id=1000 0 0\n"
                   "/dev/sdd1 /media/u/Win fuseblk rw,nosuid,nodev,relatime,user_id=0,allow_other 0 0\n"
                   "Firefox.AppImage /tmp/.mount_FirefoX fuse.Firefox.AppImage ro,nosuid,nodev,relatime 0 0\n"
                   "lxcfs /var/lib/lxcfs fuse.lxcfs rw,nosuid,nodev,relatime,user_id=0,allow_other 0 0\n"
                   "/dev/vdb /var/lib/docker ext4 rw,relatime 0 0\n",
                   "/home/u",
                   {"/", "/home/u", "/home/u/remote", "/media/u/Win", "/mnt/nas", "/mnt/nfs"}},
        DrivesCase{"the home folder a mount of its own: listed once, second",
                   "/dev/vda1 / ext4 rw 0 0\n/dev/vdb /home/u ext4 rw 0 0\n/dev/vdc /data xfs rw 0 0\n", "/home/u",
                   {"/", "/home/u", "/data"}},
        DrivesCase{"no home folder to show", "/dev/vda1 / ext4 rw 0 0\n/dev/vdc /data xfs rw 0 0\n", "",
                   {"/", "/data"}},
        DrivesCase{"the root as home", "/dev/vda1 / ext4 rw 0 0\n", "/", {"/"}},
        DrivesCase{"a relative home is none", "/dev/vda1 / ext4 rw 0 0\n", "home/u", {"/"}}));

// drive_of gives the index of the longest drive that holds the folder on a name boundary. "/home2"
// gives 0, not 1, because "/home" matches only when followed by "/" or the end. "/homes/a" gives
// 3. "/home/u/usb/x" gives 2, since that drive is longer than "/home".
TEST(Mounts, DriveOfAFolderIsTheLongestMountItLiesUnder) {
    const std::vector<std::string> drives = {"/", "/home", "/home/u/usb", "/homes"};
    const std::pair<const char*, std::size_t> cases[] = {
        {"/", 0}, {"/etc", 0}, {"/home", 1}, {"/home/u", 1}, {"/home/u/usb/x", 2},
        {"/homes/a", 3}, {"/home2", 0},
    };
    // Each folder is printed on failure, so the row that broke is named.
    for (const auto& [folder, expected] : cases) EXPECT_EQ(platform::posix::drive_of(drives, folder), expected) << folder;
}

// With no argument, mount_points reads this machine's own table. Only "non-empty, root first" is
// checked, because everything else depends on the host.
TEST(Mounts, ThisMachinesListStartsAtTheRoot) {
    const auto points = platform::posix::mount_points();
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front(), "/");
}

// HOME points at a fresh temp folder, which is no mount point. drives() must still list it second
// and exactly once, whatever mounts the host has.
TEST(Mounts, ThisProcesssDrivesHaveItsHomeSecond) {
    TempFolder temp;
    ScopedEnv home("HOME", temp.path().c_str());
    const auto drives = platform::posix::drives();
    // This assertion comes before the indexing, so a list shorter than two stops the test instead
    // of reading past its end.
    ASSERT_GE(drives.size(), 2u);
    EXPECT_EQ(drives[0], "/");
    EXPECT_EQ(drives[1], temp.path().string());
    EXPECT_EQ(std::count(drives.begin(), drives.end(), temp.path().string()), 1);
}

TEST(Mounts, LookAtAFolder) {
    TempFolder temp;
    fs::create_directory(temp / "open");
    fs::create_directory(temp / "closed");
    // perms(0) takes every right away. Root ignores those rights, so this folder is checked under
    // as_unprivileged below rather than in the table.
    fs::permissions(temp / "closed", fs::perms(0));
    write_bytes(temp / "file", "");
    // A plain file and a missing path both give not_readable: the look does not tell a non-folder
    // from an absent one.
    const std::pair<fs::path, Look> cases[] = {
        {temp / "open", Look::readable_folder}, {"/", Look::readable_folder},
        {temp / "file", Look::not_readable},    {temp / "missing", Look::not_readable},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(platform::posix::look_at_folder(path), expected) << path;
    // The lambda hands back the Look as an int, and the expected value is cast the same way so the
    // two compare.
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
    // The link targets are relative and resolve inside temp. "nowhere" does not exist, so that
    // link dangles.
    fs::create_symlink("a.cpp", temp / "file-link");
    fs::create_symlink("sub", temp / "folder-link");
    fs::create_symlink("nowhere", temp / "dangling");
    const auto entries = platform::posix::read_folder(temp.path());
    ASSERT_TRUE(entries);
    // The entries are keyed by name, so the comparison ignores the order the listing returns.
    std::map<std::string, FileKind> kinds;
    for (const auto& entry : *entries) kinds[entry.name] = entry.kind;
    // "." and ".." are listed and count as hidden like any other dot name. A link takes the kind
    // of its target, and a dangling link is missing.
    const std::map<std::string, FileKind> expected = {
        {".", FileKind::hidden},          {"..", FileKind::hidden},           {"sub", FileKind::folder},
        {"a.cpp", FileKind::ordinary},    {".hidden", FileKind::hidden},      {"file-link", FileKind::ordinary},
        {"folder-link", FileKind::folder}, {"dangling", FileKind::missing},
    };
    EXPECT_EQ(kinds, expected);
    // A missing path and a plain file both give an empty result, not an empty list.
    EXPECT_FALSE(platform::posix::read_folder(temp / "missing"));
    EXPECT_FALSE(platform::posix::read_folder(temp / "a.cpp"));
}

// ---- A mount whose server never answers.

#ifdef MAVO_STALLED_FUSE
class StalledMount : public testing::Test {
protected:
    // Every check that the host may fail skips instead of failing. It needs root, a readable and
    // writable /dev/fuse, the server program named by MAVO_STALLED_FUSE starting, and the mount
    // appearing within 100 polls of 50 ms each, about 5 s.
    void SetUp() override {
        if (!running_as_root()) GTEST_SKIP() << "needs root to mount a FUSE file system";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing";
        fs::create_directory(point);
        const std::string where = point.string();
        // The argv array ends in nullptr, as posix_spawn needs. The const_cast only fits the char*
        // array type posix_spawn takes.
        const char* argv[] = {MAVO_STALLED_FUSE, "-f", "-s", where.c_str(), nullptr};
        if (::posix_spawn(&server, MAVO_STALLED_FUSE, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            GTEST_SKIP() << "could not start the FUSE server";
        // Mounted once the mount table says so (read as text: a look would hang).
        for (int i = 0; i < 100 && !mounted(); ++i) std::this_thread::sleep_for(50ms);
        if (!mounted()) GTEST_SKIP() << "the FUSE mount was refused here";
    }
    // This runs only if a server was spawned, since `server` stays 0 when SetUp skipped before the
    // spawn. SIGKILL plus waitpid reaps the server. umount2 with MNT_DETACH then drops the point
    // even while looks still hold it, so TempFolder can remove the folder.
    void TearDown() override {
        if (server > 0) {
            // Ending the server ends the mount: the looks still waiting get an error.
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
            ::umount2(point.c_str(), MNT_DETACH);
        }
    }
    // This reads the table as text through mount_points; calling stat on the point would block on
    // the server that never answers.
    bool mounted() {
        const auto points = platform::posix::mount_points();
        return std::find(points.begin(), points.end(), point.string()) != points.end();
    }

    // `temp` must be declared before `point`, because `point` is built from it during member
    // initialisation.
    TempFolder temp;
    fs::path point = temp / "stalled";
    pid_t server = 0;
};

// The list is built on another thread and bounded at 5 s, so a read that blocks shows as a failed
// assertion rather than a hung run. The stalled point must still appear in the list.
TEST_F(StalledMount, TheDriveListIsBuiltWithoutWaitingOnIt) {
    auto list = std::async(std::launch::async, [] { return platform::posix::mount_points(); });
    ASSERT_EQ(list.wait_for(5s), std::future_status::ready) << "the list waited on the mount";
    const auto points = list.get();
    EXPECT_NE(std::find(points.begin(), points.end(), point.string()), points.end());
}

// Two 300 ms looks, one at the point and one below it, must both give no_answer, together in under
// 3 s. The temp folder that holds the mount must still read as a readable folder.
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
    // The link targets a path inside the stalled mount, so following it to learn its kind would
    // block.
    fs::create_symlink(point / "sub", temp / "shown" / "to-the-mount");
    const auto start = std::chrono::steady_clock::now();
    const auto entries = platform::posix::read_folder(temp / "shown", 500ms);
    ASSERT_TRUE(entries);
    std::map<std::string, FileKind> kinds;
    for (const auto& entry : *entries) kinds[entry.name] = entry.kind;
    // The link is absent from the listing entirely, not listed with some kind. The operator[]
    // reads on the next lines would insert a default value if a name were missing.
    EXPECT_EQ(kinds.count("to-the-mount"), 0u);
    EXPECT_EQ(kinds["a.cpp"], FileKind::ordinary);
    EXPECT_EQ(kinds["sub"], FileKind::folder);
    // The stalled point itself yields an empty result within its 500 ms.
    EXPECT_FALSE(platform::posix::read_folder(point, 500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// How many threads and open descriptors this process has.
std::size_t entries_of(const char* folder) {
    // Counts entries by iterator distance. /proc/self/task has one entry per thread and
    // /proc/self/fd one per open descriptor. The iterator's own descriptor is counted alike before
    // and after, so the two counts compare evenly.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}
std::size_t threads() { return entries_of("/proc/self/task"); }
std::size_t descriptors() { return entries_of("/proc/self/fd"); }

// Entering it (as open, save, compile and the prompt do before they act) gives up within
// the limit and leaves the working folder where it was; entering it again answers at once.
TEST_F(StalledMount, EnteringItGivesUpInTimeAndStaysWhereItWas) {
    KeepWorkingFolder keep;
    fs::current_path(temp.path());
    for (const fs::path& folder : {point, point / "sub"}) {
        const auto start = std::chrono::steady_clock::now();
        // errno is cleared so the ETIMEDOUT check sees what enter_folder set, not a leftover.
        errno = 0;
        EXPECT_FALSE(platform::posix::enter_folder(folder, 300ms)) << folder;
        EXPECT_EQ(errno, ETIMEDOUT) << folder;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << folder;
        // A failed enter must leave the working folder where it was, not partway along the path.
        EXPECT_EQ(fs::current_path(), temp.path());
        // The second try on the same folder must fail in under 100 ms: a folder already known not
        // to answer is refused without waiting out the 300 ms again.
        const auto again = std::chrono::steady_clock::now();
        EXPECT_FALSE(platform::posix::enter_folder(folder, 300ms)) << folder;
        EXPECT_LT(std::chrono::steady_clock::now() - again, 100ms) << "waited twice on a folder known not to answer";
    }
    // Through the host's own call, and a folder that answers is entered as ever.
    EXPECT_FALSE(platform::set_current_folder(text_of(point)));
    EXPECT_EQ(fs::current_path(), temp.path());
    fs::create_directory(temp / "answers");
    // A folder that answers is still entered normally, even after the refusals above.
    EXPECT_TRUE(platform::posix::enter_folder(temp / "answers", 2000ms));
    EXPECT_EQ(fs::current_path(), temp / "answers");
}

// Looked at, listed and entered again and again (each picker lists its folder twice), a
// stalled folder holds one thread per question about it, and no descriptor is left open.
TEST_F(StalledMount, AskedAgainAndAgainItHoldsOneThreadPerFolder) {
    KeepWorkingFolder keep;
    fs::create_directory(temp / "shown");
    fs::create_symlink(point / "sub", temp / "shown" / "to-the-mount");
    const std::size_t threads_before = threads(), descriptors_before = descriptors();
    // Thirty rounds of four questions. If each question left a waiting thread behind, the count
    // would rise by 120, but the bound below allows only 4 more than at the start.
    for (int i = 0; i < 30; ++i) {
        const auto listed = platform::posix::read_folder(temp / "shown", 100ms);
        ASSERT_TRUE(listed);
        EXPECT_TRUE(std::none_of(listed->begin(), listed->end(), [](const auto& entry) {
            return entry.name == "to-the-mount";
        })) << "the link is left out";
        EXPECT_FALSE(platform::posix::read_folder(point, 100ms));
        EXPECT_EQ(platform::posix::look_at_folder(point, 100ms), Look::no_answer);
        EXPECT_FALSE(platform::posix::enter_folder(point, 100ms));
    }
    // One waiting on the link, one listing the mount, one looking at it, one entering it.
    EXPECT_LE(threads(), threads_before + 4);
    // One extra descriptor is allowed, for the open of the mount's folder.
    EXPECT_LE(descriptors(), descriptors_before + 1) << "the opening of the mount's folder may hold one";
}
#endif

}  // namespace

// Saves that no other user can redirect and no failure, kill or crash can break, on real
// folders: a link planted in a shared sticky folder, an in-place save that fails or is
// killed part-way, and the flushes that make a rename survive a power cut.
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/save.h"
#include "tests/support/posix/support.h"

extern char** environ;

namespace {

using namespace mavo_test;
using platform::FileStatus;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (auto& entry : fs::directory_iterator(folder, ignored)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
}

class SaveSafety : public testing::Test {
protected:
    TempFolder temp;
    ScopedEnv cache{"XDG_CACHE_HOME", (temp / "cache").c_str()};
};

// ---- Links planted by another user

constexpr uid_t victim_uid = 41010, attacker_uid = 41011;

// Another user's link in /tmp (sticky, everyone may write) pointing at the victim's own
// file: following it would write the victim's text over that file. The kernel refuses
// such a link only where fs.protected_symlinks is on; the save refuses it always.
TEST_F(SaveSafety, ALinkAnotherUserPlantedInASharedStickyFolderIsNotFollowed) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to act as two users";
    const auto home = temp / "home";
    const auto shared = temp / "tmp";
    fs::create_directory(home);
    fs::create_directory(shared);
    fs::permissions(temp.path(), fs::perms(0755));
    fs::permissions(shared, fs::perms(01777));
    ASSERT_EQ(::chown(home.c_str(), victim_uid, victim_uid), 0);
    const auto bashrc = home / ".bashrc";
    write_bytes(bashrc, "alias ls='ls -F'\n");
    ASSERT_EQ(::chown(bashrc.c_str(), victim_uid, victim_uid), 0);

    struct Case {
        const char* what;
        uid_t link_owner;
        FileStatus expected;
    };
    for (const Case& c : {Case{"the attacker's link", attacker_uid, FileStatus::cannot_write},
                          Case{"the victim's own link", victim_uid, FileStatus::ok},
                          Case{"the folder owner's link", 0, FileStatus::ok}}) {
        write_bytes(bashrc, "alias ls='ls -F'\n");
        const auto link = shared / "test.c";
        fs::remove(link);
        fs::create_symlink(bashrc, link);
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        const int status = as_user(victim_uid, victim_uid, {}, [&] {
            return static_cast<int>(write_text(text_of(link), {u"int main() {}\r\n"}));
        });
        EXPECT_EQ(status, static_cast<int>(c.expected)) << c.what;
        EXPECT_EQ(read_bytes(bashrc), c.expected == FileStatus::ok ? "int main() {}\r\n" : "alias ls='ls -F'\n")
            << c.what;
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        EXPECT_EQ(names_in(shared), std::vector<std::string>{"test.c"}) << c.what;
    }
}

// ---- In place: the old bytes are kept until the file is whole again

// A file that must be written in place (another name links to it) under a size limit
// below its own size: the save fails, and not a byte of the old file has changed.
TEST_F(SaveSafety, AnInPlaceSaveStoppedByTheSizeLimitLeavesTheOldFile) {
    const auto file = temp / "a.cpp";
    const std::string old(4096, 'o');
    write_bytes(file, old);
    fs::create_hard_link(file, temp / "b.cpp");
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(static_cast<int>(core::save_file(text_of(file), std::string(4000, 'n'))));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(FileStatus::cannot_write));
    EXPECT_EQ(read_bytes(file), old);
    EXPECT_EQ(read_bytes(temp / "b.cpp"), old);
    EXPECT_TRUE(names_in(temp / "cache" / "mavo").empty()) << "a kept copy was left";
}

// Where overwriting needs new blocks (a sparse file on a full disk; btrfs and ZFS always
// do), the disk fills while the old bytes are being overwritten: they are put back.
TEST_F(SaveSafety, AnInPlaceSaveThatFailsWhileOverwritingPutsTheOldBytesBack) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to mount a tmpfs";
    const auto disk = temp / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
        GTEST_SKIP() << "mount refused: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};

    // 48 KiB of which only the first page holds data, linked twice; then the disk filled.
    const auto file = disk / "a.cpp";
    std::string old = "// old text\r\n";
    old.resize(48 * 1024, '\0');
    {
        std::ofstream out(file, std::ios::binary);
        out << "// old text\r\n";
    }
    fs::resize_file(file, old.size());
    fs::create_hard_link(file, disk / "b.cpp");
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    fs::resize_file(disk / "filler", fs::file_size(disk / "filler") - 8192);  // two pages free

    EXPECT_EQ(core::save_file(text_of(file), std::string(old.size(), 'n')), FileStatus::cannot_write);
    EXPECT_TRUE(read_bytes(file) == old) << "the old bytes were not all put back";
    EXPECT_EQ(fs::file_size(file), old.size());
    EXPECT_TRUE(names_in(temp / "cache" / "mavo").empty()) << "a kept copy was left";
}

// The program killed at any moment of an in-place save (the out-of-memory killer, a
// logout): the file is old or new, or the copy in the cache folder holds the old text.
TEST_F(SaveSafety, AKillDuringAnInPlaceSaveLosesNothing) {
    const auto file = temp / "a.cpp";
    const std::string old(8 << 20, 'o'), fresh((8 << 20) + 100, 'n');
    const auto kept = temp / "cache" / "mavo";
    int killed_mid_save = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        write_bytes(file, old);
        fs::remove(temp / "b.cpp");
        fs::create_hard_link(file, temp / "b.cpp");
        const pid_t child = ::fork();
        if (child == 0) ::_exit(static_cast<int>(core::save_file(text_of(file), fresh)));
        ::usleep(static_cast<useconds_t>(round * 2500));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = read_bytes(file);
        if (now == old || now == fresh) continue;
        ++killed_mid_save;
        bool copy_holds_old = false;
        for (const std::string& name : names_in(kept)) copy_holds_old = copy_holds_old || read_bytes(kept / name) == old;
        EXPECT_TRUE(copy_holds_old) << "the file is mixed and no copy holds the old text";
        fs::remove_all(kept);
    }
    RecordProperty("killed_mid_save", killed_mid_save);
}

// ---- Flushed: the new file is on the disk before it takes the old one's name

// The save's own system calls, recorded by strace: the temp is flushed before the rename,
// and the folder after it. Without them a power cut after a save can leave the name on
// an empty file (XFS, ext4 with noauto_da_alloc or data=writeback), the old text gone too.
TEST_F(SaveSafety, TheNewFileIsFlushedBeforeTheRenameAndTheFolderAfter) {
    if (const char* target = std::getenv("MAVO_FLUSH_CHILD")) {
        // The child's part, run under strace by the test below.
        std::exit(static_cast<int>(core::save_file(core::decode(target, "UTF-8"), "new\r\n")));
    }
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing (scripts/setup installs it)";
    const auto file = temp / "a.cpp";
    write_bytes(file, "old\r\n");
    const auto log = temp / "strace.log";
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string filter = "--gtest_filter=SaveSafety.TheNewFileIsFlushedBeforeTheRenameAndTheFolderAfter";
    const std::string child_env = "MAVO_FLUSH_CHILD=" + file.string();
    std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-o", log.string(), "-e",
                                     "trace=fsync,fdatasync,rename,renameat,renameat2,openat", "--", self, filter};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("ASAN_OPTIONS=")) env_strings.push_back(*e);
    env_strings.push_back(child_env);
    env_strings.push_back("ASAN_OPTIONS=detect_leaks=0");  // LeakSanitizer cannot work under ptrace
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string trace = read_bytes(log);
    if (trace.find("PTRACE") != std::string::npos || !WIFEXITED(status) || trace.empty())
        GTEST_SKIP() << "strace cannot trace here: " << trace.substr(0, 200);
    ASSERT_EQ(WEXITSTATUS(status), 0) << trace;
    EXPECT_EQ(read_bytes(file), "new\r\n");

    // The descriptor the temp was opened as, its flush, the rename, the folder's flush.
    std::istringstream lines(trace);
    std::string temp_fd, folder_fd;
    int step = 0;  // 0: temp not opened, 1: opened, 2: flushed, 3: renamed, 4: folder flushed
    for (std::string line; std::getline(lines, line);) {
        auto opened = [&](const std::string& name) {
            const auto eq = line.rfind("= ");
            return line.find("openat(") != std::string::npos && line.find(name) != std::string::npos && eq != std::string::npos
                       ? line.substr(eq + 2)
                       : std::string();
        };
        if (step == 0 && !(temp_fd = opened(".a.cpp.mavo-")).empty()) step = 1;
        else if (step == 1 && line.find("fsync(" + temp_fd + ")") != std::string::npos) step = 2;
        else if (step == 2 && line.find("rename") != std::string::npos && line.find(".a.cpp.mavo-") != std::string::npos) step = 3;
        else if (step == 3 && line.find("O_DIRECTORY") != std::string::npos) folder_fd = opened(temp.path().string());
        else if (step == 3 && !folder_fd.empty() && line.find("fsync(" + folder_fd + ")") != std::string::npos) step = 4;
    }
    EXPECT_EQ(step, 4) << "1: temp opened, 2: flushed, 3: renamed, 4: folder flushed\n" << trace;
}

}  // namespace

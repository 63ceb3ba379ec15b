// Saves that no other user can redirect and no failure, kill or crash can break, on real
// folders: a link planted in a shared sticky folder, an in-place save that fails or is
// killed part-way, and the flushes that make a rename survive a power cut.
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/files.h"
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

// Another user's link to a folder of the victim's, as a folder part of the path saved:
// followed, the save would write over the victim's own file there. The same rule as for
// the file's own link holds at every part, through links met on the way, relative ones
// too; what it allows (her own link, the folder owner's, one in a folder without the
// sticky bit) is still followed.
TEST_F(SaveSafety, ALinkAnotherUserPlantedAsAFolderOfThePathIsNotFollowed) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to act as two users";
    // temp: home/work/main.cpp (the victim's); tmp and tmp/deeper (1777, root's); open
    // (0777, not sticky); home/shortcut, her own link to tmp.
    const auto home = temp / "home", work = home / "work", main = work / "main.cpp";
    const auto shared = temp / "tmp", deeper = shared / "deeper", open = temp / "open";
    for (const fs::path& folder : {home, work, shared, deeper, open}) fs::create_directory(folder);
    fs::permissions(temp.path(), fs::perms(0755));
    for (const fs::path& folder : {shared, deeper}) fs::permissions(folder, fs::perms(01777));
    fs::permissions(open, fs::perms(0777));
    for (const fs::path& folder : {home, work}) ASSERT_EQ(::chown(folder.c_str(), victim_uid, victim_uid), 0);
    fs::create_symlink("../tmp", home / "shortcut");
    ASSERT_EQ(::lchown((home / "shortcut").c_str(), victim_uid, victim_uid), 0);

    struct Case {
        const char* what;
        fs::path link;         // made for the case, owned by `link_owner`
        fs::path link_target;  // relative ones are taken where the link is
        uid_t link_owner;
        fs::path saved;        // relative to `working_folder`, when one is given
        fs::path working_folder;
        FileStatus expected;
    };
    const Case cases[] = {
        {"the file's folder", shared / "evil", work, attacker_uid, shared / "evil/main.cpp", {}, FileStatus::cannot_write},
        {"a part above it", shared / "evil", home, attacker_uid, shared / "evil/work/main.cpp", {},
         FileStatus::cannot_write},
        {"the first part of a relative path", shared / "evil", work, attacker_uid, "evil/main.cpp", shared,
         FileStatus::cannot_write},
        {"a relative link in a deeper sticky folder", deeper / "evil", "../../home/work", attacker_uid,
         deeper / "evil/main.cpp", {}, FileStatus::cannot_write},
        {"met through her own link", shared / "evil", work, attacker_uid, home / "shortcut/evil/main.cpp", {},
         FileStatus::cannot_write},
        {"her own link", shared / "mine", work, victim_uid, shared / "mine/main.cpp", {}, FileStatus::ok},
        {"the sticky folder owner's link", shared / "roots", "../home/work", 0, shared / "roots/main.cpp", {},
         FileStatus::ok},
        {"a link in a folder without the sticky bit", open / "evil", work, attacker_uid, open / "evil/main.cpp", {},
         FileStatus::ok},
        {"her own link to a sticky folder", {}, {}, 0, home / "shortcut/deeper/new.cpp", {}, FileStatus::ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(main, "her text\n");
        ASSERT_EQ(::chown(main.c_str(), victim_uid, victim_uid), 0);
        if (!c.link.empty()) {
            fs::create_symlink(c.link_target, c.link);
            ASSERT_EQ(::lchown(c.link.c_str(), c.link_owner, c.link_owner), 0);
        }
        const auto before = names_in(shared);
        const int status = as_user(victim_uid, victim_uid, {}, [&] {
            if (!c.working_folder.empty() && ::chdir(c.working_folder.c_str()) != 0) return 250;
            return static_cast<int>(core::save_file(text_of(c.saved), "int main() {}\n"));
        });
        EXPECT_EQ(status, static_cast<int>(c.expected));
        const bool into_main = c.saved.filename() == "main.cpp";
        EXPECT_EQ(read_bytes(main), c.expected == FileStatus::ok && into_main ? "int main() {}\n" : "her text\n");
        EXPECT_EQ(names_in(work), std::vector<std::string>{"main.cpp"}) << "something was left beside her file";
        EXPECT_EQ(names_in(shared), before) << "something was left in the sticky folder";
        if (!into_main && c.expected == FileStatus::ok) {
            EXPECT_EQ(read_bytes(deeper / "new.cpp"), "int main() {}\n");
        }
        if (!c.link.empty()) {
            EXPECT_TRUE(fs::is_symlink(c.link));
            fs::remove(c.link);
        }
    }
}

// The file replaced is the one found when the save began: a folder of the path that
// another user swaps for a link to the victim's folder while the save is under way
// (after the path was checked) does not send the new file there.
TEST_F(SaveSafety, AFolderSwappedForALinkDuringASaveDoesNotRedirectIt) {
    const auto work = temp / "work", main = work / "main.cpp";
    const auto theirs = temp / "theirs", moved = temp / "theirs-moved";
    fs::create_directory(work);
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over a file there" : "a new file");
        write_bytes(main, "her text\n");
        fs::remove_all(theirs);
        fs::remove_all(moved);
        fs::create_directory(theirs);
        if (exists) write_bytes(theirs / "main.cpp", "their text\n");

        const std::optional<platform::SaveTarget> target = platform::save_target(text_of(theirs / "main.cpp"));
        ASSERT_TRUE(target);
        fs::rename(theirs, moved);
        fs::create_directory_symlink(work, theirs);

        // The steps of a save by replacement, as core::save_file takes them.
        platform::OpenTemp new_file;
        ASSERT_EQ(platform::create_beside(*target, true, new_file), platform::Made::made);
        ASSERT_TRUE(platform::write_at(*new_file.file, 0, "new text\n") && platform::flush_file(*new_file.file));
        if (exists) {
            EXPECT_TRUE(platform::give_identity(new_file, *target));
        }
        std::optional<platform::ClosedTemp> closed = platform::close_temp(std::move(new_file));
        ASSERT_TRUE(closed);
        EXPECT_EQ(platform::put_in_place(*closed, *target), platform::Placed::done);
        platform::flush_folder(*target);

        EXPECT_EQ(read_bytes(main), "her text\n");
        EXPECT_EQ(names_in(work), std::vector<std::string>{"main.cpp"});
        EXPECT_EQ(read_bytes(moved / "main.cpp"), "new text\n");
        EXPECT_EQ(names_in(moved), std::vector<std::string>{"main.cpp"});
        fs::remove(theirs);
    }
}

// Written in place (another name links to it), the file opened is the one found too.
TEST_F(SaveSafety, AFolderSwappedForALinkDuringAnInPlaceSaveDoesNotRedirectIt) {
    const auto work = temp / "work", main = work / "main.cpp";
    const auto theirs = temp / "theirs", moved = temp / "theirs-moved";
    fs::create_directory(work);
    fs::create_directory(theirs);
    write_bytes(main, "her text\n");
    write_bytes(theirs / "main.cpp", "their text\n");
    const std::optional<platform::SaveTarget> target = platform::save_target(text_of(theirs / "main.cpp"));
    ASSERT_TRUE(target);
    fs::rename(theirs, moved);
    fs::create_directory_symlink(work, theirs);
    platform::File file = platform::open_in_place(*target);
    ASSERT_TRUE(file);
    EXPECT_EQ(platform::read_whole(*file), "their text\n");
}

// ---- Private until it is the file: another user watching the folder reads nothing

constexpr uid_t saver_uid = 60001, watcher_uid = 60002;  // users that own nothing else

// Runs `body` in a child that has become `uid` (its group the same, no other groups) and
// gives back the child's id.
pid_t start_as(uid_t uid, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(255);
        ::_exit(body());
    }
    return child;
}

int exit_code(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256;
}

// What another user got who opened each file the moment its name appeared in a folder,
// kept it open, and read it once the save that made it was done.
struct Sightings {
    bool watched = false;  // the folder let the watcher watch it at all
    int names = 0;         // names that appeared (made or renamed into the folder)
    int opened = 0;        // of those, opened
    int opened_unfinished = 0;  // opened while shorter than the text it was to hold
    int read_text = 0;          // reads that gave the user's text
};

// The watcher's side, run as the other user: an inotify loop that opens every name the
// moment it appears, until a byte comes on `stop`; the sightings go to `report`.
int watch(const fs::path& folder, std::size_t text_size, int ready, int stop, int report) {
    Sightings seen;
    const int events = ::inotify_init1(IN_CLOEXEC);
    seen.watched = events >= 0 && ::inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    std::vector<int> held;
    auto read_held = [&] {
        for (const int fd : held) {
            std::string bytes(text_size * 2, '\0');
            const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
            if (got > 0 && bytes.find("text") != std::string::npos) ++seen.read_text;
            ::close(fd);
        }
        held.clear();
    };
    if (::write(ready, "r", 1) != 1) return 1;
    bool stopping = false;
    alignas(inotify_event) char buffer[64 * 1024];
    while (seen.watched) {
        pollfd waiting[2] = {{events, POLLIN, 0}, {stop, POLLIN, 0}};
        ::poll(waiting, 2, stopping ? 0 : -1);
        if (waiting[1].revents) stopping = true;
        if (!(waiting[0].revents & POLLIN)) {
            if (stopping) break;  // every event of the saves has been seen
            continue;
        }
        const ssize_t got = ::read(events, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0) continue;
            ++seen.names;
            const int fd = ::open((folder / event->name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++seen.opened;
                struct stat info;
                if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) < text_size)
                    ++seen.opened_unfinished;
                held.push_back(fd);
            }
            // A save ends with a rename: the files it opened before are whole by then.
            if ((event->mask & IN_MOVED_TO) || held.size() > 1000) read_held();
        }
    }
    read_held();
    return ::write(report, &seen, sizeof seen) == sizeof seen ? 0 : 1;
}

// A save's text: each its own, all of one size, with "text" in it.
std::string text_number(int number) {
    std::string text = "new text " + std::to_string(number) + "\n";
    text.resize(1000, '.');
    return text + "\n";
}

// `saves` saves of `file` by the saver, while the watcher watches `watched`.
Sightings save_while_watched(const fs::path& file, const fs::path& watched, int saves) {
    int ready[2], stop[2], report[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0 || ::pipe(report) != 0) throw std::runtime_error("pipe");
    const std::size_t text_size = text_number(0).size();
    const pid_t watcher = start_as(watcher_uid, [&] { return watch(watched, text_size, ready[1], stop[0], report[1]); });
    char byte = 0;
    Sightings seen;
    if (::read(ready[0], &byte, 1) == 1) {
        const pid_t saver = start_as(saver_uid, [&] {
            for (int number = 1; number <= saves; ++number)
                if (core::save_file(text_of(file), text_number(number)) != FileStatus::ok) return 1;
            return 0;
        });
        EXPECT_EQ(exit_code(saver), 0) << "a save failed";
        EXPECT_EQ(::write(stop[1], "s", 1), 1);
        EXPECT_EQ(::read(report[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
    }
    EXPECT_EQ(exit_code(watcher), 0) << "the watcher failed";
    for (int fd : {ready[0], ready[1], stop[0], stop[1], report[0], report[1]}) ::close(fd);
    return seen;
}

std::ostream& operator<<(std::ostream& out, const Sightings& seen) {
    return out << "watched " << seen.watched << ", names " << seen.names << ", opened " << seen.opened
               << ", opened unfinished " << seen.opened_unfinished << ", read the text " << seen.read_text;
}

class PrivateUntilItIsTheFile : public SaveSafety {
protected:
    void SetUp() override {
        if (!running_as_root()) GTEST_SKIP() << "needs root to act as two users";
        // The saver's folder (0755, as a home's folders are) and her cache folder.
        for (const fs::path& folder : {work, her_cache}) {
            fs::create_directory(folder);
            ASSERT_EQ(::chown(folder.c_str(), saver_uid, saver_uid), 0);
            fs::permissions(folder, fs::perms(0755));
        }
    }
    void her_file(int mode) {
        write_bytes(file, text_number(0));
        ASSERT_EQ(::chown(file.c_str(), saver_uid, saver_uid), 0);
        fs::permissions(file, fs::perms(mode));
    }

    fs::path work = temp / "work";
    fs::path her_cache = temp / "cache";  // XDG_CACHE_HOME
    fs::path file = work / "a.cpp";
};

// Her 0600 file, saved 2,000 times by replacement while the other user opens every new
// name in the folder the moment it appears: he gets nothing, neither the temp (private
// to her until it is whole and takes the file's place) nor the file.
TEST_F(PrivateUntilItIsTheFile, TheNewTextBesideAPrivateFileIsSeenByNoOneElse) {
    her_file(0600);
    const Sightings seen = save_while_watched(file, work, 2000);
    ASSERT_TRUE(seen.watched);
    EXPECT_GE(seen.names, 4000) << "each save makes a temp and renames it";
    EXPECT_EQ(seen.opened, 0) << seen;
    EXPECT_EQ(seen.read_text, 0) << seen;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
}

// A file he may read: he reads it, but no file of the save opens to him before its text
// is whole (the temp gets the file's rights only once complete).
TEST_F(PrivateUntilItIsTheFile, AFileOthersMayReadIsOpenToThemOnlyOnceWhole) {
    her_file(0644);
    const Sightings seen = save_while_watched(file, work, 2000);
    ASSERT_TRUE(seen.watched);
    EXPECT_GT(seen.read_text, 0) << "the watcher reads what it may: " << seen;
    EXPECT_EQ(seen.opened_unfinished, 0) << seen;
}

// Saved in place (another name links to it), her file's old text is kept in her cache
// folder (0700, each copy 0600) until the save is done. The folder made by the save lets
// no one else in; one made 0755 before (by another tool of hers) still shows him no copy.
TEST_F(PrivateUntilItIsTheFile, TheKeptCopyOfAnInPlaceSaveIsSeenByNoOneElse) {
    her_file(0600);
    fs::create_hard_link(file, work / "b.cpp");
    const fs::path kept = her_cache / "mavo";
    ASSERT_EQ(exit_code(start_as(saver_uid, [&] { return static_cast<int>(core::save_file(text_of(file), "x")); })),
              static_cast<int>(FileStatus::ok));
    const Sightings made = save_while_watched(file, kept, 1);
    EXPECT_FALSE(made.watched) << "the copies' folder is open to others";
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0700));
    struct stat info;
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, saver_uid);

    fs::permissions(kept, fs::perms(0755));
    const Sightings seen = save_while_watched(file, kept, 2000);
    ASSERT_TRUE(seen.watched);
    EXPECT_GT(seen.names, 0) << "the copies are made there";  // one name each time: inotify may merge them
    EXPECT_EQ(seen.opened, 0) << seen;
    EXPECT_EQ(seen.read_text, 0) << seen;
    EXPECT_EQ(read_bytes(work / "b.cpp"), text_number(2000)) << "saved in place";
    EXPECT_TRUE(names_in(kept).empty()) << "a kept copy was left";
}

// ---- A temp's name no one can guess

// In a sticky folder everyone may write (/tmp, a shared project folder), another user who
// knows her process id plants the names a save of a.cpp would take if they came from it
// and a counter. Her saves go through, and the names her saves did take (watched as they
// appear) are all different, of 16 random letters each: no sequence to fill ahead.
TEST_F(PrivateUntilItIsTheFile, NamesAnotherUserPlantsNeverBlockASave) {
    const fs::path shared = temp / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path her = shared / "a.cpp";
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t saver = start_as(saver_uid, [&] {
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) return 2;
        for (int number = 1; number <= 50; ++number)
            if (core::save_file(text_of(her), text_number(number)) != FileStatus::ok) return 1;
        return 0;
    });
    const pid_t planter = start_as(watcher_uid, [&] {
        for (int number = 1; number <= 1000; ++number) {
            const std::string name = ".a.cpp.mavo-" + std::to_string(saver) + "-" + std::to_string(number);
            const int fd = ::open((shared / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return 1;
            ::close(fd);
        }
        return 0;
    });
    ASSERT_EQ(exit_code(planter), 0);
    const std::size_t planted = names_in(shared).size();
    ASSERT_EQ(planted, 1000u);

    // The names as they appear, recorded by a watcher of our own (root may watch).
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(::inotify_add_watch(events, shared.c_str(), IN_CREATE), 0);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_EQ(exit_code(saver), 0) << "a save failed";
    std::vector<std::string> taken;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(events, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len > 0 && std::string(event->name) != "a.cpp") taken.push_back(event->name);
        }
    }
    for (int fd : {events, go[0], go[1]}) ::close(fd);
    EXPECT_EQ(read_bytes(her), text_number(50));
    ASSERT_EQ(taken.size(), 50u) << "each save made one temp beside the file";
    for (const std::string& name : taken) {
        ASSERT_EQ(name.size(), std::string(".a.cpp.mavo-").size() + 16) << name;
        EXPECT_EQ(name.rfind(".a.cpp.mavo-", 0), 0u) << name;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567", 12), std::string::npos) << name;
    }
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end()) << "a name was taken twice";
    EXPECT_EQ(names_in(shared).size(), planted + 1) << "a temp was left";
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

// The kept copy's folder cannot be made (a cache folder the user may not write in, as one
// sudo left root's): the in-place save stops before a byte changes, and tells that folder,
// not the file's, and why.
TEST_F(SaveSafety, AnInPlaceSaveWhoseCopyHasNoFolderNamesThatFolder) {
    const auto work = temp / "work";
    fs::create_directory(work);
    const auto file = work / "a.cpp";
    write_bytes(file, "old\r\n");
    fs::create_hard_link(file, work / "b.cpp");
    const auto cache = temp / "roots-cache";
    fs::create_directory(cache);
    fs::permissions(cache, fs::perms(0555));
    fs::permissions(temp.path(), fs::perms(0755));
    fs::permissions(work, fs::perms(0777));
    fs::permissions(file, fs::perms(0666));
    const int status = as_unprivileged([&] {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        platform::Failure why;
        platform::Text folder;
        if (core::save_file(text_of(file), "new\r\n", &why, &folder) != FileStatus::cannot_write) return 1;
        if (folder != text_of(cache / "mavo")) return 2;
        return why.reason == platform::Reason::no_access ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_bytes(file), "old\r\n");
    EXPECT_FALSE(fs::exists(cache / "mavo"));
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
        std::exit(static_cast<int>(core::save_file(text::decode(target, "UTF-8"), "new\r\n")));
    }
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing (scripts/setup installs it)";
    const auto file = temp / "a.cpp";
    write_bytes(file, "old\r\n");
    const auto log = temp / "strace.log";
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string filter = "--gtest_filter=SaveSafety.TheNewFileIsFlushedBeforeTheRenameAndTheFolderAfter";
    const std::string child_env = "MAVO_FLUSH_CHILD=" + file.string();
    // -y: each descriptor with the path it is open at, so the folder flushed is named
    // however it was opened.
    std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-y", "-o", log.string(), "-e",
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

// Files and the working folder of the POSIX backend, on real temporary folders.
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <tuple>

#include "core/files.h"
#include "platform/posix/backend.h"
#include "tests/support/posix/support.h"
#include "tests/support/samples.h"

namespace {

using namespace mavo_test;
using platform::FileStatus;
using platform::Text;

// Fixture shared by the tests below. Each test gets its own temporary folder, and member order
// means temp is built before keep and destroyed after it.
class Files : public testing::Test {
protected:
    // Only the names given are in the folder: no file was left beside them.
    void expect_only(std::vector<std::string> names) {
        std::vector<std::string> found;
        // Names are gathered from the top level only. Sorting both lists makes the comparison
        // independent of directory order. A temporary file left from a save shows up as an extra
        // name.
        for (auto& entry : fs::directory_iterator(temp.path())) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }

    TempFolder temp;
    KeepWorkingFolder keep;
};

// One row: `what` labels failures, `pieces` are handed to write_text as separate views, and
// `bytes` is exactly what must be on disk afterwards.
struct Content {
    const char* what;
    std::vector<std::u16string> pieces;
    std::string bytes;
};

class WrittenAndRead : public Files, public testing::WithParamInterface<Content> {};

TEST_P(WrittenAndRead, ExactBytesBothWays) {
    const Content& c = GetParam();
    const auto file = temp / "a.cpp";
    // The views point into the row's own strings, which live as long as the test parameter, so
    // they stay valid through both calls.
    std::vector<std::u16string_view> views(c.pieces.begin(), c.pieces.end());
    // Starts as a failure so that only a successful write_text turns it into ok.
    FileStatus status = FileStatus::cannot_write;
    // write_text takes a braced list of views, so a row's piece count must be spelled out; rows
    // with any other count stop the test.
    switch (views.size()) {
        case 1: status = write_text(text_of(file), {views[0]}); break;
        case 2: status = write_text(text_of(file), {views[0], views[1]}); break;
        default: FAIL() << "a row has one or two pieces";
    }
    ASSERT_EQ(status, FileStatus::ok) << c.what;
    EXPECT_EQ(read_bytes(file), c.bytes) << c.what;

    // Reading back must give the pieces joined, so the trip text, bytes, text loses nothing, lone
    // surrogates included.
    const TextRead read = read_text(text_of(file));
    ASSERT_EQ(read.status, FileStatus::ok) << c.what;
    std::u16string joined;
    for (auto& piece : c.pieces) joined += piece;
    EXPECT_EQ(read.text, joined) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Posix, WrittenAndRead,
    testing::Values(
        Content{"Japanese with 5C trail bytes", {u"// " + samples::sjis_text, u"\r\n"}, "// " + samples::sjis + "\r\n"},
        Content{"carried bytes", {samples::invalid_text, u"\xDC83"}, samples::invalid + "\x83"},
        Content{"lone CR and LF kept", {u"a\rb\nc", u"\r\n"}, "a\rb\nc\r\n"},
        Content{"empty", {u""}, ""}));

TEST_F(Files, InvalidBytesOnDiskSurviveOpenAndSave) {
    // Valid text, samples::invalid, CRLF, then a double-byte pair and a lone trailing byte, all in
    // one file.
    const std::string bytes = "int a; // " + samples::sjis + samples::invalid + "\r\n\x95\x5C\x83";
    const auto file = temp / "odd.cpp";
    write_bytes(file, bytes);
    const TextRead read = read_text(text_of(file));
    ASSERT_EQ(read.status, FileStatus::ok);
    // The lone 0x83 at the end reads as U+DC83, so writing the same text back can restore that
    // exact byte.
    EXPECT_EQ(read.text, u"int a; // " + samples::sjis_text + samples::invalid_text + u"\r\n表\xDC83");
    ASSERT_EQ(write_text(text_of(file), {read.text}), FileStatus::ok);
    EXPECT_EQ(read_bytes(file), bytes);
}

TEST_F(Files, DefaultCharsetIsTheLocales) {
    // The EUC-JP locale is built into the temporary folder, and LOCPATH makes locale lookup search
    // there. The result is remembered so that only the EUC-JP row depends on it.
    const bool have_eucjp = build_eucjp_locale(temp.path());
    ScopedEnv locpath("LOCPATH", temp.path().c_str());
    struct Case {
        const char* locale;
        std::string bytes;  // with a byte that does not decode, and one cut off at the end
        std::u16string text;
        std::string charset;  // the one it is read in, and written back in
    };
    const Case cases[] = {
        {"C.UTF-8", "\xC3\xA9\xE3\x81\x82", u"éあ", "UTF-8"},
        // Not UTF-8 in a UTF-8 locale: Shift_JIS (code page 932), 0x5C trail bytes kept.
        {"C.UTF-8", "\x83\x5C\x95\x5C\\\xFF\x81", u"ソ表\\\xDCFF\xDC81", "CP932"},
        {"C.UTF-8", "\xC3\xA9\xE3\x81\x82\xFF\xE3\x81", u"ﾃｩ縺\xDC82\xDCFF縺", "CP932"},
        {"ja_JP.EUC-JP", "\xA4\xA2\xC9\xBD\xFF\xA4", u"あ表\xDCFF\xDCA4", "EUC-JP"},
    };
    for (const Case& c : cases) {
        // Without the built locale this row is passed over while the others still run.
        if (!have_eucjp && std::string(c.locale) == "ja_JP.EUC-JP") continue;
        // LC_ALL overrides every other locale variable for the duration of one row, so each row
        // sees only its own locale.
        ScopedEnv all("LC_ALL", c.locale);
        write_bytes(temp / "in.txt", c.bytes);
        const TextRead read = read_text(text_of(temp / "in.txt"));
        ASSERT_EQ(read.status, FileStatus::ok) << c.locale;
        EXPECT_EQ(read.text, c.text) << c.locale;
        EXPECT_EQ(read.charset, c.charset) << c.locale;
        // Writing back in the charset it was read in must give the original bytes, escapes
        // included.
        ASSERT_EQ(write_text(text_of(temp / "out.txt"), {read.text}, read.charset), FileStatus::ok) << c.locale;
        EXPECT_EQ(read_bytes(temp / "out.txt"), c.bytes) << c.locale;
        // New text goes out in the locale's charset.
        ASSERT_EQ(write_text(text_of(temp / "new.txt"), {u"あ"}, platform::default_charset()), FileStatus::ok) << c.locale;
        // The default charset follows the locale, not the file last read. In C.UTF-8, text that
        // was read as CP932 is still written new as UTF-8.
        EXPECT_EQ(read_bytes(temp / "new.txt"), c.charset == "EUC-JP" ? "\xA4\xA2" : "\xE3\x81\x82") << c.locale;
    }
    // The skip comes after the loop so that the other rows have already been checked.
    if (!have_eucjp) GTEST_SKIP() << "localedef or the ja_JP sources are missing: EUC-JP not run";
}

TEST_F(Files, ReadFailures) {
    fs::create_directory(temp / "folder");
    // A missing file, a folder and an empty path all give cannot_open.
    EXPECT_EQ(read_text(text_of(temp / "missing.cpp")).status, FileStatus::cannot_open);
    EXPECT_EQ(read_text(text_of(temp / "folder")).status, FileStatus::cannot_open);
    EXPECT_EQ(read_text(u"").status, FileStatus::cannot_open);
    // Neither a pipe nor a device is a text file; the pipe must not wait for a writer.
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0644), 0);
    EXPECT_EQ(read_text(text_of(temp / "pipe")).status, FileStatus::cannot_open);
    EXPECT_EQ(read_text(u"/dev/zero").status, FileStatus::cannot_open);
    // Opens like a file, fails at the first read: address 0 is never mapped.
    const platform::FileRead broken = platform::read_file(u"/proc/self/mem");
    EXPECT_EQ(broken.status, FileStatus::cannot_read);
    // A failed read hands back no partial bytes.
    EXPECT_EQ(broken.bytes.size(), 0u);
}

TEST_F(Files, ReadsAFileWithoutAKnownSize) {
    // /proc files say they are empty; the whole content must come anyway.
    const TextRead read = read_text(u"/proc/self/status");
    ASSERT_EQ(read.status, FileStatus::ok);
    // "Name:" is on the first line.
    EXPECT_NE(read.text.find(u"Name:"), Text::npos);
    EXPECT_NE(read.text.find(u"VmPeak:"), Text::npos);  // well past the first line
}

TEST_F(Files, ReplacingKeepsTheModeAndLeavesNothingBeside) {
    // Each pass writes "old" again and sets the mode before saving, so no pass depends on the one
    // before it.
    for (auto mode : {0600, 0640, 0755}) {
        const auto file = temp / "a.cpp";
        write_bytes(file, "old");
        fs::permissions(file, fs::perms(mode));
        ASSERT_EQ(write_text(text_of(file), {u"new"}), FileStatus::ok);
        EXPECT_EQ(read_bytes(file), "new");
        // perms converted to int compare directly with the octal mode, for example 0640.
        EXPECT_EQ(static_cast<int>(fs::status(file).permissions()), mode);
    }
    expect_only({"a.cpp"});
}

TEST_F(Files, LongestNameIsReplacedToo) {
    // 255 bytes is the usual name limit on Linux file systems, so no longer name can exist beside
    // this file.
    const std::string name(255, 'a');  // as long as a name may be
    write_bytes(temp / name, "old");
    ASSERT_EQ(write_text(text_of(temp / name), {u"new"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(temp / name), "new");
    expect_only({name});
}

TEST_F(Files, NewFileTakesTheUmask) {
    // With umask 027 a new file made with 0666 gets 0666 & ~027 = 0640. The old umask is restored
    // before any assertion, so a failure cannot leave it changed.
    const mode_t saved = ::umask(027);
    const FileStatus status = write_text(text_of(temp / "n.cpp"), {u"x"});
    ::umask(saved);
    ASSERT_EQ(status, FileStatus::ok);
    EXPECT_EQ(static_cast<int>(fs::status(temp / "n.cpp").permissions()), 0640);
}

TEST_F(Files, LinksStayLinks) {
    // One file under three names: target.cpp, a symlink to it, and a second hard link.
    write_bytes(temp / "target.cpp", "old");
    fs::create_symlink("target.cpp", temp / "link.cpp");
    fs::create_hard_link(temp / "target.cpp", temp / "second.cpp");
    ASSERT_EQ(write_text(text_of(temp / "link.cpp"), {u"via link"}), FileStatus::ok);
    // The symlink must not be replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(temp / "link.cpp"));
    EXPECT_EQ(read_bytes(temp / "target.cpp"), "via link");
    // Had the save put a new file in target.cpp's place, second.cpp would still name the old inode
    // and read "old".
    EXPECT_EQ(read_bytes(temp / "second.cpp"), "via link");  // the hard link sees it too

    // Saving through the hard link must likewise reach the one shared file.
    ASSERT_EQ(write_text(text_of(temp / "second.cpp"), {u"via second"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(temp / "target.cpp"), "via second");
    expect_only({"link.cpp", "second.cpp", "target.cpp"});
}

TEST_F(Files, WritingOverAFolderAPipeOrIntoAMissingFolderFails) {
    fs::create_directory(temp / "folder");
    EXPECT_EQ(write_text(text_of(temp / "folder"), {u"x"}), FileStatus::cannot_write);
    // The parent folder "none" does not exist, so nothing can be made there.
    EXPECT_EQ(write_text(text_of(temp / "none" / "a.cpp"), {u"x"}), FileStatus::cannot_write);
    // An empty path is refused outright.
    EXPECT_EQ(write_text(u"", {u"x"}), FileStatus::cannot_write);
    // A pipe, named or behind a link, is no text file: refused, without waiting for a
    // reader, and left a pipe.
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", temp / "pipe-link");
    EXPECT_EQ(write_text(text_of(temp / "pipe"), {u"x"}), FileStatus::cannot_write);
    EXPECT_EQ(write_text(text_of(temp / "pipe-link"), {u"x"}), FileStatus::cannot_write);
    // Both the pipe and the folder keep their kind, and no temporary file is left beside them.
    EXPECT_TRUE(fs::is_fifo(temp / "pipe"));
    EXPECT_TRUE(fs::is_directory(temp / "folder"));
    expect_only({"folder", "pipe", "pipe-link"});
}

// One row of WithoutRights: the modes of the folder and of the file, the status the save must
// give, and the bytes the file holds afterwards.
struct Rights {
    const char* what;
    int folder_mode;
    int file_mode;  // -1: no file there yet
    FileStatus expected;
    // Otherwise these are the expected bytes: either "old" untouched or the new text as written.
    std::string content_after;  // "" with no file expected
};

class WithoutRights : public Files, public testing::WithParamInterface<Rights> {};

// Root may write anything, so these run as nobody when the tests run as root.
TEST_P(WithoutRights, OldFileStaysOrIsWrittenInPlace) {
    const Rights& r = GetParam();
    const auto folder = temp / "f";
    fs::create_directory(folder);
    const auto file = folder / "a.cpp";
    // With file_mode -1 no file is made, which tests creation in the folder.
    if (r.file_mode >= 0) {
        write_bytes(file, "old");
        // The mode is set before the chown and the folder's mode, while the test can still change
        // it.
        fs::permissions(file, fs::perms(r.file_mode));
        if (running_as_root()) {
            // 65534 is the uid and gid that give_to_the_unprivileged also uses.
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
    }
    fs::permissions(folder, fs::perms(r.folder_mode));
    if (running_as_root()) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }

    // The save runs under as_unprivileged. The lambda returns an int, so the status is cast to
    // int, and the expectation below is cast the same way.
    const int status = as_unprivileged([&] {
        return static_cast<int>(write_text(text_of(file), {u"new ソ"}));
    });
    EXPECT_EQ(status, static_cast<int>(r.expected)) << r.what;
    // The folder is opened up again so that reading and listing it, and removing it afterwards,
    // are not stopped by 0555.
    fs::permissions(folder, fs::perms(0755));
    if (r.content_after.empty()) {
        EXPECT_FALSE(fs::exists(file)) << r.what;
    } else {
        EXPECT_EQ(read_bytes(file), r.content_after) << r.what;
        // Whether written in place or replaced, the file keeps the mode it had.
        EXPECT_EQ(static_cast<int>(fs::status(file).permissions()), r.file_mode) << r.what;
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(folder)) ++entries;
    // A folder with a file must hold exactly that file, and one without must stay empty. Either
    // way, nothing was left beside.
    EXPECT_EQ(entries, r.file_mode >= 0 ? 1u : 0u) << r.what << ": something was left beside";
}

INSTANTIATE_TEST_SUITE_P(
    Posix, WithoutRights,
    testing::Values(
        Rights{"read-only file in a writable folder", 0755, 0444, FileStatus::cannot_write, "old"},
        Rights{"read-only file in a read-only folder", 0555, 0444, FileStatus::cannot_write, "old"},
        Rights{"new file in a read-only folder", 0555, -1, FileStatus::cannot_write, ""},
        Rights{"writable file in a read-only folder: in place", 0555, 0644, FileStatus::ok, "new \x83\x5C"},
        Rights{"writable file, writable folder: replaced", 0755, 0664, FileStatus::ok, "new \x83\x5C"}));

// The file-size limit makes a write stop part-way, as a full disk would. SIGXFSZ is left
// as it is: the program itself must keep running past the limit.
class FileSizeLimit {
public:
    // Only the soft limit changes. The hard limit stays as it was, which lets the destructor put
    // the saved limit back.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored when the object leaves its block, so later writes in the same test are
    // not limited.
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    // Holds the limits as they were before construction.
    rlimit saved_{};
};

TEST_F(Files, FailedWritePartWayLeavesTheOldFileWhole) {
    const auto file = temp / "a.cpp";
    const std::string old = "// \x83\x5C old content\r\n";
    write_bytes(file, old);
    // 100000 characters of 表, far past the 4096-byte limit set below.
    const std::u16string big(100000, u'表');
    FileStatus status;
    {
        // The limit lives only inside this block.
        FileSizeLimit limit(4096);
        status = write_text(text_of(file), {big, u"\r\n"});
    }
    EXPECT_EQ(status, FileStatus::cannot_write);
    // The old bytes must still be whole after the partial write, and expect_only shows no
    // temporary file remains.
    EXPECT_EQ(read_bytes(file), old);
    expect_only({"a.cpp"});

    // The same text goes through once the disk has room.
    ASSERT_EQ(write_text(text_of(file), {big, u"\r\n"}), FileStatus::ok);
    // 200002 bytes is 100000 characters at two bytes each, plus two for CR LF.
    EXPECT_EQ(fs::file_size(file), 200002u);
}

// ---- Why: each real error the system gives, in platform.h's words

using platform::Reason;

// Reads `path` and gives why it could not be read, as a number a child can give back.
int read_failure_of(const fs::path& path) {
    // 100 marks a successful read. Otherwise the result is the Reason as an int, so it can be
    // returned from an as_unprivileged lambda like the others.
    const platform::FileRead read = platform::read_file(text_of(path));
    return read.status == FileStatus::ok ? 100 : static_cast<int>(read.why.reason);
}

// Saves a fixed text through core::save_file and gives back the Reason it reports, with the same
// 100 for success.
int save_failure_of(const fs::path& path) {
    platform::Failure why;
    return core::save_file(text_of(path), "new\r\n", &why) == FileStatus::ok ? 100 : static_cast<int>(why.reason);
}

int enter_failure_of(const fs::path& path) {
    // On failure, set_current_folder returns false and the reason is taken from
    // platform::last_failure.
    return platform::set_current_folder(text_of(path)) ? 100 : static_cast<int>(platform::last_failure().reason);
}

// Gives a file or folder to nobody when the tests run as root, so that nobody, whom
// as_unprivileged becomes, is its owner as the test's user would be.
void give_to_the_unprivileged(const fs::path& path) {
    // Without root the file already belongs to the test's user, so nothing is changed.
    if (running_as_root()) ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
}

TEST_F(Files, ReadFailuresSayWhy) {
    fs::create_directory(temp / "folder");
    // An ordinary file, used below as if it were a folder on the way.
    write_bytes(temp / "file", "");
    write_bytes(temp / "closed.cpp", "");
    // No permissions at all, which only stops a user who is not root, hence the as_unprivileged
    // call below.
    fs::permissions(temp / "closed.cpp", fs::perms::none);
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0644), 0);
    const std::pair<fs::path, Reason> cases[] = {
        {temp / "missing.cpp", Reason::not_found},
        {temp / "missing" / "a.cpp", Reason::not_found},  // a folder on the way is missing
        {temp / "file" / "a.cpp", Reason::not_found},     // ENOTDIR: a file on the way
        {temp / "folder", Reason::folder},
        {temp / "pipe", Reason::device},
        {"/dev/null", Reason::device},
    };
    // The path is printed with any failing row so the row can be found.
    for (const auto& [path, reason] : cases) EXPECT_EQ(read_failure_of(path), static_cast<int>(reason)) << path;
    EXPECT_EQ(as_unprivileged([&] { return read_failure_of(temp / "closed.cpp"); }), static_cast<int>(Reason::no_access));
    // The number comes too, for words of the system's own.
    EXPECT_EQ(platform::read_file(text_of(temp / "missing.cpp")).why.error, ENOENT);
}

TEST_F(Files, SaveFailuresSayWhy) {
    fs::create_directories(temp / "folder");
    const std::pair<fs::path, Reason> cases[] = {
        {temp / "missing" / "a.cpp", Reason::not_found},
        {temp / "folder", Reason::folder},
        {"/dev/null", Reason::device},
    };
    // A missing folder, a folder as the target and a device, each with its own Reason.
    for (const auto& [path, reason] : cases) EXPECT_EQ(save_failure_of(path), static_cast<int>(reason)) << path;

    // The user's own file made read-only; a folder that takes no new file.
    fs::create_directories(temp / "open");
    write_bytes(temp / "open" / "locked.cpp", "old");
    fs::permissions(temp / "open" / "locked.cpp", fs::perms(0444));
    // The file and its folder both go to the same user as_unprivileged runs as, so that user owns
    // the file but lacks write permission on it.
    give_to_the_unprivileged(temp / "open" / "locked.cpp");
    give_to_the_unprivileged(temp / "open");
    fs::create_directories(temp / "shut");
    // shut is not given away. The unprivileged user may enter it but not add a name to it.
    fs::permissions(temp / "shut", fs::perms(0555));
    // The user's own read-only file gives read_only, while a folder that takes no new file gives
    // no_access, so the two are told apart.
    EXPECT_EQ(as_unprivileged([&] { return save_failure_of(temp / "open" / "locked.cpp"); }),
              static_cast<int>(Reason::read_only));
    EXPECT_EQ(as_unprivileged([&] { return save_failure_of(temp / "shut" / "new.cpp"); }),
              static_cast<int>(Reason::no_access));
    // The refused save leaves the old content.
    EXPECT_EQ(read_bytes(temp / "open" / "locked.cpp"), "old");

    // A write past the file-size limit (EFBIG), as a quota's would stop.
    platform::Failure why;
    {
        // A 2-byte limit stops the save's own write with EFBIG.
        FileSizeLimit limit(2);
        EXPECT_EQ(core::save_file(text_of(temp / "big.cpp"), "more than two bytes", &why), FileStatus::cannot_write);
    }
    // EFBIG is reported as too_large, with the errno kept in why.error.
    EXPECT_EQ(why.reason, Reason::too_large);
    EXPECT_EQ(why.error, EFBIG);
}

TEST_F(Files, FoldersThatCannotBeEnteredSayWhy) {
    write_bytes(temp / "file", "");
    fs::create_directory(temp / "closed");
    fs::permissions(temp / "closed", fs::perms::none);
    EXPECT_EQ(enter_failure_of(temp / "missing"), static_cast<int>(Reason::not_found));
    // A file given as a folder fails with ENOTDIR, which maps to not_found as it does when
    // reading.
    EXPECT_EQ(enter_failure_of(temp / "file"), static_cast<int>(Reason::not_found));
    EXPECT_EQ(as_unprivileged([&] { return enter_failure_of(temp / "closed"); }), static_cast<int>(Reason::no_access));
    // An empty path also gives not_found through last_failure.
    EXPECT_FALSE(platform::set_current_folder(u""));
    EXPECT_EQ(platform::last_failure().reason, Reason::not_found);
}

TEST(Failures, ErrnoMapsToItsReason) {
    // Pairs errno values with Reasons: ENOTDIR shares not_found with ENOENT, EPERM shares
    // no_access with EACCES, and EIO falls to other.
    const std::pair<int, Reason> cases[] = {
        {ENOENT, Reason::not_found}, {ENOTDIR, Reason::not_found}, {EACCES, Reason::no_access},
        {EPERM, Reason::no_access},  {EISDIR, Reason::folder},     {ENXIO, Reason::device},
        {ENODEV, Reason::device},    {ENOSPC, Reason::disk_full},  {EDQUOT, Reason::disk_full},
        {EFBIG, Reason::too_large},  {EROFS, Reason::read_only},   {ETXTBSY, Reason::in_use},
        {EBUSY, Reason::in_use},     {ETIMEDOUT, Reason::not_answering}, {EIO, Reason::other},
    };
    // The errno is printed with any failing pair.
    for (const auto& [error, reason] : cases) EXPECT_EQ(platform::posix::reason_of(error), reason) << error;
    // The system's own words where the program has none: strerror's, never empty.
    EXPECT_FALSE(platform::error_words(EIO).empty());
}

TEST_F(Files, WorkingFolder) {
    // canonical is used below because current_folder returns the folder with its links resolved,
    // which temp's spelling need not be.
    const auto folder = temp / "ソース 表";  // a space, and 5C in the Shift_JIS form
    fs::create_directories(folder / "sub");
    write_bytes(temp / "file", "");
    ASSERT_TRUE(platform::set_current_folder(text_of(folder)));
    EXPECT_EQ(platform::current_folder(), text_of(fs::canonical(folder)));
    // A relative name is resolved against the folder just entered.
    ASSERT_TRUE(platform::set_current_folder(u"sub"));  // relative to the working folder
    EXPECT_EQ(platform::current_folder(), text_of(fs::canonical(folder / "sub")));

    // The refused names are an empty text, a missing folder, a file, and a three-character text
    // with an embedded NUL, which cannot be passed to the system whole.
    for (const Text& refused : {Text(), text_of(temp / "missing"), text_of(temp / "file"),
                                Text(u"a\0b", 3)}) {
        EXPECT_FALSE(platform::set_current_folder(refused));
        // A refused name leaves the working folder where it was.
        EXPECT_EQ(platform::current_folder(), text_of(fs::canonical(folder / "sub")));
    }
}

TEST_F(Files, FolderWithoutRightsIsNotEntered) {
    fs::create_directory(temp / "closed");
    // Mode 0 keeps out anyone but root, so the attempt runs as_unprivileged.
    fs::permissions(temp / "closed", fs::perms(0));
    const int result = as_unprivileged([&] {
        const Text before = platform::current_folder();
        const bool entered = platform::set_current_folder(text_of(temp / "closed"));
        // Both failures are packed into one int: 1 if the folder was entered and 2 if the working
        // folder moved, so 3 means both.
        return (entered ? 1 : 0) + (platform::current_folder() == before ? 0 : 2);
    });
    EXPECT_EQ(result, 0) << "1: entered, 2: the working folder moved";
}

TEST_F(Files, KindsOfFiles) {
    fs::create_directories(temp / "sub");
    write_bytes(temp / "a.cpp", "");
    write_bytes(temp / ".hidden", "");
    write_bytes(temp / "sub" / "b.cpp", "");
    write_bytes(temp / "sub" / ".c.cpp", "");
    fs::create_symlink("a.cpp", temp / "link");
    fs::create_symlink("sub", temp / "folder-link");
    fs::create_symlink("nowhere", temp / "dangling");
    // The relative names below resolve against this folder.
    ASSERT_TRUE(platform::set_current_folder(text_of(temp.path())));

    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0644), 0);
    using platform::FileKind;
    const std::pair<Text, FileKind> cases[] = {
        {u"a.cpp", FileKind::ordinary},       {text_of(temp / "a.cpp"), FileKind::ordinary},
        {u"sub/b.cpp", FileKind::ordinary},   {u"link", FileKind::ordinary},
        {u"sub", FileKind::folder},           {u".hidden", FileKind::hidden},
        {u"sub/.c.cpp", FileKind::hidden},    {u"missing", FileKind::missing},
        {u".", FileKind::hidden},
        {u"folder-link", FileKind::folder},   {u"dangling", FileKind::missing},
        {u"", FileKind::missing},             {u"a.cpp/", FileKind::missing},
        {u"pipe", FileKind::device},          {u"/dev/null", FileKind::device},
    };
    for (const auto& [name, expected] : cases) {
        // The name is narrowed character by character for the message, which reads rightly for the
        // ASCII names used here.
        EXPECT_EQ(platform::file_kind(name), expected) << std::string(name.begin(), name.end());
    }
}

TEST(Posix, SeparatorIsSlash) { EXPECT_EQ(platform::path_separator(), u'/'); }

}  // namespace

// As `ulimit -f 4` leaves a fresh process: the signal at its default, which ends a
// process that writes past the limit unless the program handles it.
TEST_F(Files, FileSizeLimitGivesCannotWriteAndTheProgramRunsOn) {
    // The write happens in a child so that a SIGXFSZ death cannot end the test process, and the
    // outcome is then read from the child's exit.
    const auto file = temp / "copy.cpp";
    const std::string old = "old\r\n";
    write_bytes(file, old);
    const pid_t child = ::fork();
    if (child == 0) {
        // The signal goes back to its default action, which ends a process writing past the limit
        // unless the program handles it.
        std::signal(SIGXFSZ, SIG_DFL);
        // Soft and hard limits are both 4096 bytes; this affects only the child.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 8000 characters cannot fit under 4096 bytes.
        const FileStatus status = write_text(text_of(file), {std::u16string(8000, u'x')});
        ::_exit(static_cast<int>(status));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the child was killed instead of exiting, the message names the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(FileStatus::cannot_write));
    // The old file is intact and no temporary file remains.
    EXPECT_EQ(read_bytes(file), old);
    expect_only({"copy.cpp"});
}

TEST_F(Files, OnlyOrdinaryFilesAreWritten) {
    fs::create_symlink("/dev/null", temp / "null-link");
    for (const char* path : {"/dev/null", "null-link"}) {
        // Absolute entries are used as they are, and the rest are names inside temp.
        const fs::path target = path[0] == '/' ? fs::path(path) : temp / path;
        EXPECT_EQ(write_text(text_of(target), {u"x"}), FileStatus::cannot_write) << path;
    }
    // The device stays a device and the link stays a link.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_symlink(temp / "null-link"));
    // Reading them is refused as well.
    EXPECT_EQ(read_text(u"/dev/null").status, FileStatus::cannot_open);
    EXPECT_EQ(read_text(text_of(temp / "null-link")).status, FileStatus::cannot_open);
    expect_only({"null-link"});
}

TEST_F(Files, LinkLoopIsRefused) {
    // a.cpp and b.cpp point at each other, so opening either one fails with a link loop.
    fs::create_symlink("b.cpp", temp / "a.cpp");
    fs::create_symlink("a.cpp", temp / "b.cpp");
    EXPECT_EQ(write_text(text_of(temp / "a.cpp"), {u"x"}), FileStatus::cannot_write);
    // Nothing new is made when the save is refused.
    expect_only({"a.cpp", "b.cpp"});
}

// Links as folders of the path are followed as the kernel follows them: up to 40 in all,
// a loop refused.
TEST_F(Files, LinksAsFoldersOfThePathAreFollowedAsTheKernelDoes) {
    fs::create_directories(temp / "real");
    write_bytes(temp / "real" / "t.cpp", "old");
    fs::create_symlink("real", temp / "link1");
    // link1 points at real, and each linkN points at linkN-1, up to link41.
    for (int n = 2; n <= 41; ++n)
        fs::create_symlink("link" + std::to_string(n - 1), temp / ("link" + std::to_string(n)));
    fs::create_directories(temp / "loop");
    // a resolves through b/sub to a/sub/sub and so on without end.
    fs::create_symlink("b/sub", temp / "loop" / "a");
    fs::create_symlink("a/sub", temp / "loop" / "b");
    struct Case {
        const char* saved;
        FileStatus expected;
    } const cases[] = {
        {"link40/t.cpp", FileStatus::ok},
        {"link40/../real/t.cpp", FileStatus::ok},  // ".." from where the link led
        {"link41/t.cpp", FileStatus::cannot_write},
        {"loop/a/t.cpp", FileStatus::cannot_write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        // The file is reset each pass, so "old" afterwards shows the save did not reach it.
        write_bytes(temp / "real" / "t.cpp", "old");
        // access() asks the kernel to resolve the same path, confirming each row matches what the
        // kernel itself allows.
        const bool kernel_opens = ::access((temp / c.saved).c_str(), F_OK) == 0;
        EXPECT_EQ(kernel_opens, c.expected == FileStatus::ok);
        EXPECT_EQ(write_text(text_of(temp / c.saved), {u"new"}), c.expected);
        EXPECT_EQ(read_bytes(temp / "real" / "t.cpp"), c.expected == FileStatus::ok ? "new" : "old");
        // The chain of links is not replaced by any save.
        EXPECT_TRUE(fs::is_symlink(temp / "link40"));
    }
    // After all rows, real holds only t.cpp.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "real"), fs::directory_iterator()), 1) << "a temp was left";
}

TEST_F(Files, LinkToALinkInAnotherFolderReplacesTheFileItEndsAt) {
    fs::create_directories(temp / "real");
    fs::create_directories(temp / "work");
    write_bytes(temp / "real" / "t.cpp", "old");
    // A relative link is resolved from the folder the link is in: work/a.cpp leads to
    // work/mid.cpp, which leads to real/t.cpp.
    fs::create_symlink("../real/t.cpp", temp / "work" / "mid.cpp");
    fs::create_symlink("mid.cpp", temp / "work" / "a.cpp");
    ASSERT_EQ(write_text(text_of(temp / "work" / "a.cpp"), {u"new"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(temp / "real" / "t.cpp"), "new");
    EXPECT_TRUE(fs::is_symlink(temp / "work" / "a.cpp"));
    EXPECT_TRUE(fs::is_symlink(temp / "work" / "mid.cpp"));
    // The link's own text is unchanged.
    EXPECT_EQ(fs::read_symlink(temp / "work" / "a.cpp"), "mid.cpp");
    // A link to a file not made yet makes it where the link points.
    fs::create_symlink("../real/new.cpp", temp / "work" / "n.cpp");
    // Saving through a link whose target does not yet exist makes real/new.cpp and leaves n.cpp a
    // link.
    ASSERT_EQ(write_text(text_of(temp / "work" / "n.cpp"), {u"n"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(temp / "real" / "new.cpp"), "n");
    EXPECT_TRUE(fs::is_symlink(temp / "work" / "n.cpp"));
}

// ---- Owner, group, mode, extended attributes and ACL

// A POSIX ACL as the kernel stores it in system.posix_acl_access.
std::string acl_bytes(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
    // Values are stored little-endian: a 4-byte version, then 8 bytes per entry for tag,
    // permission and id. Five entries make 4 + 5 × 8 = 44 bytes.
    std::string bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);  // version
    for (auto [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return bytes;
}

// The id written for entries that name no user or group. In the ACLs below, every entry except the
// one with id 1000 uses it.
constexpr std::uint32_t no_id = 0xFFFFFFFF;

std::optional<std::string> xattr(const fs::path& file, const char* name) {
    // Values up to 4096 bytes are read. A missing attribute, or any failure of getxattr, gives
    // nullopt.
    std::string value(4096, '\0');
    const ssize_t got = ::getxattr(file.c_str(), name, value.data(), value.size());
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
}

TEST_F(Files, RootKeepsOwnerGroupModeAttributesAndAcl) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to give a file to another user";
    const auto file = temp / "a.cpp";
    write_bytes(file, "old");
    // 1234 and 2345 are ids other than root's, so keeping them shows that owner and group were
    // copied to the new file.
    ASSERT_EQ(::chown(file.c_str(), 1234, 2345), 0);
    // user::rw- user:1000:rw- group::r-- mask::rw- other::---: the mode shows 0660, yet
    // the group itself may only read.
    const std::string acl = acl_bytes({{0x01, 6, no_id}, {0x02, 6, 1000}, {0x04, 4, no_id}, {0x10, 6, no_id}, {0x20, 0, no_id}});
    // If either attribute cannot be set, the file system does not support them and the test is
    // skipped.
    if (::setxattr(file.c_str(), "user.origin", "kept", 4, 0) != 0 ||
        ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system takes no extended attributes or ACL: " << std::strerror(errno);
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    ASSERT_EQ(write_text(text_of(file), {u"new"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(file), "new");
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A new inode shows the text was written to a new file that then took the old name, so owner,
    // group, mode and attributes all had to be carried over.
    EXPECT_NE(after.st_ino, before.st_ino) << "expected the write beside, then the rename";
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 2345u);
    // st_mode covers the file type along with all permission bits.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(xattr(file, "user.origin"), "kept");
    // The ACL must come back byte for byte. Rebuilding it from the mode alone would give the group
    // the mask's write permission.
    EXPECT_EQ(xattr(file, "system.posix_acl_access"), acl) << "the group would gain write access";
    expect_only({"a.cpp"});
}

TEST_F(Files, AFoldersDefaultAclIsNotAddedToASavedFile) {
    const auto folder = temp / "shared";
    fs::create_directory(folder);
    // A default ACL on the folder is inherited by files created in it.
    const std::string acl = acl_bytes({{0x01, 7, no_id}, {0x02, 7, 1000}, {0x04, 5, no_id}, {0x10, 7, no_id}, {0x20, 5, no_id}});
    if (::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system takes no ACL: " << std::strerror(errno);
    const auto file = folder / "a.cpp";
    write_bytes(file, "old");
    ::removexattr(file.c_str(), "system.posix_acl_access");  // made before the rule, say
    fs::permissions(file, fs::perms(0644));
    ASSERT_EQ(write_text(text_of(file), {u"new"}), FileStatus::ok);
    // A save that creates a new file in the folder must not leave the inherited ACL on it.
    EXPECT_EQ(xattr(file, "system.posix_acl_access"), std::nullopt);
    EXPECT_EQ(static_cast<int>(fs::status(file).permissions()), 0644);
}

// Users of a shared folder: the file's owner, and a member of its group who saves it.
constexpr uid_t owner_uid = 41001, member_uid = 41002;
constexpr gid_t team_gid = 41003;

TEST_F(Files, GroupMemberSavingAnotherUsersFileKeepsItTheirs) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to act as two users";
    const auto folder = temp / "shared";
    fs::create_directory(folder);
    // The folder belongs to root with group team_gid, so only the group's members can use it.
    ASSERT_EQ(::chown(folder.c_str(), 0, team_gid), 0);
    fs::permissions(folder, fs::perms(01770));  // shared, and sticky as /tmp is
    const auto file = folder / "a.cpp";
    write_bytes(file, "old");
    ASSERT_EQ(::chown(file.c_str(), owner_uid, team_gid), 0);
    fs::permissions(file, fs::perms(0660));

    // The member saves under their own uid with team_gid as an extra group. In a sticky folder,
    // the member may not replace a file owned by another user.
    const int status = as_user(member_uid, member_uid, {team_gid}, [&] {
        return static_cast<int>(write_text(text_of(file), {u"new ソ"}));
    });
    ASSERT_EQ(status, static_cast<int>(FileStatus::ok));
    // The bytes of u"new ソ" as write_text gives them by default, the same bytes the WithoutRights
    // rows expect.
    EXPECT_EQ(read_bytes(file), "new \x83\x5C");
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, owner_uid);
    EXPECT_EQ(after.st_gid, team_gid);
    // Masking with 07777 compares permission bits, setuid, setgid and sticky only, leaving out the
    // file type.
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1u) << "something was left beside";
    // The owner can still open it.
    EXPECT_EQ(as_user(owner_uid, owner_uid, {team_gid}, [&] {
                  return static_cast<int>(read_text(text_of(file)).status);
              }),
              static_cast<int>(FileStatus::ok));
}

// ---- Saves that fail part-way: a disk of 64 KiB that the new text does not fit on.

class TinyDisk : public Files {
protected:
    void SetUp() override {
        Files::SetUp();
        // Mounting needs root. Skipping here also skips the test body.
        if (!running_as_root()) GTEST_SKIP() << "needs root to mount a tmpfs";
        fs::create_directory(disk);
        // Opened so that the non-root users the tests switch to can pass through temp to the disk.
        fs::permissions(temp.path(), fs::perms(0755));
        // A 64 KiB tmpfs that any user may write to, mounted over disk.
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
            GTEST_SKIP() << "mount refused: " << std::strerror(errno);
        // Set only once the mount succeeded, so TearDown unmounts nothing that was not mounted.
        mounted = true;
    }
    void TearDown() override {
        // A detached unmount does not fail on a busy mount, so the temporary folder can then be
        // removed.
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
        Files::TearDown();
    }
    std::vector<std::string> names_on_disk(const fs::path& folder) {
        std::vector<std::string> found;
        for (auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    // Initialised after the base class, so temp already exists at this point.
    fs::path disk = temp / "disk";
    bool mounted = false;
};

// plain, through_symlink and hard_linked run as the test itself. read_only_folder and others_file
// run as another user. new_file has no old file.
enum class Layout { plain, through_symlink, hard_linked, read_only_folder, others_file, new_file };

struct FullDiskCase {
    const char* what;
    Layout layout;
};

class FullDisk : public TinyDisk, public testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, OldFileStaysByteForByteAndNothingIsLeft) {
    const FullDiskCase& c = GetParam();
    const auto folder = disk / "f";
    fs::create_directory(folder);
    const auto file = folder / "a.cpp";
    std::string old;
    // Three hundred short lines of a few kilobytes fit on the 64 KiB disk, while the new text does
    // not.
    for (int i = 0; i < 300; ++i) old += "// old line \x95\x5C " + std::to_string(i) + "\r\n";
    if (c.layout != Layout::new_file) write_bytes(file, old);

    fs::path saved_as = file;  // the name the editor saves to
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    switch (c.layout) {
    case Layout::plain:
    case Layout::new_file: break;
    case Layout::through_symlink:
        // The link is in temp, outside the mount, so only its target is on the small disk.
        saved_as = temp / "link.cpp";  // on another disk, as links often are
        fs::create_symlink(file, saved_as);
        break;
    case Layout::hard_linked: fs::create_hard_link(file, folder / "second.cpp"); break;
    case Layout::read_only_folder:
        // The file and folder go to 65534, and the save runs as that same user, who may write the
        // file but not add a name beside it.
        uid = gid = 65534;
        ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
        ASSERT_EQ(::chown(folder.c_str(), uid, gid), 0);
        fs::permissions(folder, fs::perms(0555));
        break;
    case Layout::others_file:
        // Set up as in GroupMemberSavingAnotherUsersFileKeepsItTheirs.
        uid = gid = member_uid;
        groups = {team_gid};
        ASSERT_EQ(::chown(folder.c_str(), 0, team_gid), 0);
        fs::permissions(folder, fs::perms(01770));
        ASSERT_EQ(::chown(file.c_str(), owner_uid, team_gid), 0);
        fs::permissions(file, fs::perms(0660));
        break;
    }
    // The listing before the save is what must remain afterwards.
    const std::vector<std::string> before = names_on_disk(folder);
    // For new_file, stat fails and old_info stays zeroed. It is unused, since that row returns
    // before reading it.
    struct stat old_info{};
    ::stat(file.c_str(), &old_info);

    // 40000 characters at two bytes each, plus CR LF, make 80002 bytes.
    const std::u16string big(40000, u'表');  // 80 000 bytes: more than the disk holds
    auto save = [&] { return static_cast<int>(write_text(text_of(saved_as), {big, u"\r\n"})); };
    // uid stays 0 for the layouts that run as the test itself, so save() is called directly.
    const int status = uid ? as_user(uid, gid, groups, save) : save();

    EXPECT_EQ(status, static_cast<int>(FileStatus::cannot_write)) << c.what;
    // Opened so the folder can be listed even after read_only_folder's 0555.
    fs::permissions(folder, fs::perms(0755));
    EXPECT_EQ(names_on_disk(folder), before) << c.what << ": something was left, or the file went";
    if (c.layout == Layout::new_file) return;
    EXPECT_EQ(read_bytes(file), old) << c.what;
    struct stat now{};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    // The same inode means the old file was neither replaced nor removed.
    EXPECT_EQ(now.st_ino, old_info.st_ino) << c.what;
    EXPECT_EQ(now.st_uid, old_info.st_uid) << c.what;
    EXPECT_EQ(now.st_mode, old_info.st_mode) << c.what;
    if (c.layout == Layout::through_symlink) {
        EXPECT_TRUE(fs::is_symlink(saved_as));
    }
    if (c.layout == Layout::hard_linked) {
        // Both names still share the inode.
        EXPECT_EQ(now.st_nlink, 2u);
    }

    // With room again the same save goes through, and the file is still the same one.
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=1m"), 0);
    // read_only_folder gets its 0555 back; the other layouts get 01770, as in the shared-folder
    // setup.
    fs::permissions(folder, fs::perms(c.layout == Layout::read_only_folder ? 0555 : 01770));
    ASSERT_EQ(uid ? as_user(uid, gid, groups, save) : save(), static_cast<int>(FileStatus::ok)) << c.what;
    // 80002 bytes is 40000 × 2 + 2.
    EXPECT_EQ(fs::file_size(file), 80002u) << c.what;
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    // Whoever saved, the owner is unchanged.
    EXPECT_EQ(now.st_uid, old_info.st_uid) << c.what;
    if (c.layout == Layout::hard_linked) {
        EXPECT_EQ(fs::file_size(folder / "second.cpp"), 80002u);
    }
    if (c.layout == Layout::through_symlink) {
        EXPECT_TRUE(fs::is_symlink(saved_as));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Posix, FullDisk,
    testing::Values(FullDiskCase{"a plain file, written beside", Layout::plain},
                    FullDiskCase{"saved through a symlink", Layout::through_symlink},
                    FullDiskCase{"a file with two hard links, in place", Layout::hard_linked},
                    FullDiskCase{"a writable file in a read-only folder, in place", Layout::read_only_folder},
                    FullDiskCase{"a group member saving another user's file, in place", Layout::others_file},
                    FullDiskCase{"a new file", Layout::new_file}),
    [](const auto& info) { return std::to_string(info.index); });

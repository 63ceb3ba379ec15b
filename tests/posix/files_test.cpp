// Files and the working folder of the POSIX backend, on real temporary folders.
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/posix/posix_testing.h"
#include "tests/posix/support.h"

namespace {

using namespace mavo_test;
using platform::FileStatus;
using platform::Text;

class Files : public testing::Test {
protected:
    void SetUp() override { platform::posix_testing::set_file_charset("CP932"); }
    void TearDown() override { platform::posix_testing::set_file_charset(""); }

    // Only the names given are in the folder: no file was left beside them.
    void expect_only(std::vector<std::string> names) {
        // Gathers the bare file names in the temporary folder and sorts both lists, so the order
        // the system lists them in does not matter and any stray temporary file shows up as an
        // extra name.
        std::vector<std::string> found;
        for (auto& entry : fs::directory_iterator(temp.path())) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }

    // The folder each test writes into; expect_only lists it.
    TempFolder temp;
    KeepWorkingFolder keep;
};

// One row of WrittenAndRead: the text as one or two pieces handed to write_text_file, and the
// exact bytes they must become on disk under CP932.
struct Content {
    const char* what;
    std::vector<std::u16string> pieces;
    std::string bytes;
};

class WrittenAndRead : public Files, public testing::WithParamInterface<Content> {};

TEST_P(WrittenAndRead, ExactBytesBothWays) {
    const Content& c = GetParam();
    const auto file = temp / "a.cpp";
    // write_text_file takes the pieces as a braced list of views. The length of such a list is
    // fixed where it is written, so the switch below needs one call for each count.
    std::vector<std::u16string_view> views(c.pieces.begin(), c.pieces.end());
    // Set only so the variable is initialised. FAIL returns from the test before the value could
    // be read.
    FileStatus status = FileStatus::cannot_write;
    switch (views.size()) {
        case 1: status = platform::write_text_file(text_of(file), {views[0]}); break;
        case 2: status = platform::write_text_file(text_of(file), {views[0], views[1]}); break;
        default: FAIL() << "a row has one or two pieces";
    }
    ASSERT_EQ(status, FileStatus::ok) << c.what;
    EXPECT_EQ(read_bytes(file), c.bytes) << c.what;

    // The way back: reading the bytes just written must give all the pieces joined into one text.
    const platform::ReadResult read = platform::read_text_file(text_of(file));
    ASSERT_EQ(read.status, FileStatus::ok) << c.what;
    std::u16string joined;
    for (auto& piece : c.pieces) joined += piece;
    EXPECT_EQ(read.text, joined) << c.what;
}

// A byte that does not decode stands as 0xDC00 plus its value, so the second row's U+DC83 is
// written as the single byte 0x83. The third row shows that lone CR and LF go out as they are,
// with no line ends added. The last row writes an empty file.
INSTANTIATE_TEST_SUITE_P(
    Posix, WrittenAndRead,
    testing::Values(
        Content{"Japanese with 5C trail bytes", {u"// ソ表能①～ｱ", u"\r\n"},
                "// \x83\x5C\x95\x5C\x94\x5C\x87\x40\x81\x60\xB1\r\n"},
        Content{"carried bytes", {u"\xDC81 \xDC80\xDCA0\xDCFD\xDCFE\xDCFF", u"\xDC83"},
                "\x81\x20\x80\xA0\xFD\xFE\xFF\x83"},
        Content{"lone CR and LF kept", {u"a\rb\nc", u"\r\n"}, "a\rb\nc\r\n"},
        Content{"empty", {u""}, ""}));

// Bytes that are not valid CP932 are read as 0xDC00 plus their value, for example the trailing
// 0x83 becomes U+DC83. Saving the text unchanged must then reproduce the file byte for byte.
TEST_F(Files, InvalidBytesOnDiskSurviveOpenAndSave) {
    const std::string bytes = "int a; // \x83\x5C\x81\x20\x80\xA0\xFD\xFE\xFF\r\n\x95\x5C\x83";
    const auto file = temp / "odd.cpp";
    write_bytes(file, bytes);
    const platform::ReadResult read = platform::read_text_file(text_of(file));
    ASSERT_EQ(read.status, FileStatus::ok);
    EXPECT_EQ(read.text, u"int a; // ソ\xDC81 \xDC80\xDCA0\xDCFD\xDCFE\xDCFF\r\n表\xDC83");
    ASSERT_EQ(platform::write_text_file(text_of(file), {read.text}), FileStatus::ok);
    EXPECT_EQ(read_bytes(file), bytes);
}

TEST_F(Files, DefaultCharsetIsTheLocales) {
    // Clears the CP932 that SetUp forced, so the charset comes from the locale named in LC_ALL.
    platform::posix_testing::set_file_charset("");
    // May fail. The EUC-JP row is then skipped and the test is reported as skipped after the other
    // rows have run.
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
        if (!have_eucjp && std::string(c.locale) == "ja_JP.EUC-JP") continue;
        ScopedEnv all("LC_ALL", c.locale);
        write_bytes(temp / "in.txt", c.bytes);
        const platform::ReadResult read = platform::read_text_file(text_of(temp / "in.txt"));
        ASSERT_EQ(read.status, FileStatus::ok) << c.locale;
        EXPECT_EQ(read.text, c.text) << c.locale;
        EXPECT_EQ(read.encoding.charset, c.charset) << c.locale;
        // Passing read.encoding writes back in the charset the file was read in, so even
        // undecodable bytes return unchanged.
        ASSERT_EQ(platform::write_text_file(text_of(temp / "out.txt"), {read.text}, read.encoding), FileStatus::ok) << c.locale;
        EXPECT_EQ(read_bytes(temp / "out.txt"), c.bytes) << c.locale;
        // New text goes out in the locale's charset.
        ASSERT_EQ(platform::write_text_file(text_of(temp / "new.txt"), {u"あ"}), FileStatus::ok) << c.locale;
        // With no encoding given, new text takes the locale's charset: UTF-8 under C.UTF-8, even
        // straight after a CP932 file was read there.
        EXPECT_EQ(read_bytes(temp / "new.txt"), c.charset == "EUC-JP" ? "\xA4\xA2" : "\xE3\x81\x82") << c.locale;
    }
    if (!have_eucjp) GTEST_SKIP() << "localedef or the ja_JP sources are missing: EUC-JP not run";
}

TEST_F(Files, ReadFailures) {
    fs::create_directory(temp / "folder");
    EXPECT_EQ(platform::read_text_file(text_of(temp / "missing.cpp")).status, FileStatus::cannot_open);
    EXPECT_EQ(platform::read_text_file(text_of(temp / "folder")).status, FileStatus::cannot_open);
    // An empty path is refused like a missing file.
    EXPECT_EQ(platform::read_text_file(u"").status, FileStatus::cannot_open);
    // Neither a pipe nor a device is a text file; the pipe must not wait for a writer.
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0644), 0);
    EXPECT_EQ(platform::read_text_file(text_of(temp / "pipe")).status, FileStatus::cannot_open);
    EXPECT_EQ(platform::read_text_file(u"/dev/zero").status, FileStatus::cannot_open);
    // Opens like a file, fails at the first read: address 0 is never mapped.
    const platform::ReadResult broken = platform::read_text_file(u"/proc/self/mem");
    EXPECT_EQ(broken.status, FileStatus::cannot_read);
    EXPECT_TRUE(broken.text.empty());
}

TEST_F(Files, ReadsAFileWithoutAKnownSize) {
    // /proc files say they are empty; the whole content must come anyway.
    const platform::ReadResult read = platform::read_text_file(u"/proc/self/status");
    ASSERT_EQ(read.status, FileStatus::ok);
    EXPECT_NE(read.text.find(u"Name:"), Text::npos);
    EXPECT_NE(read.text.find(u"VmPeak:"), Text::npos);  // well past the first line
}

TEST_F(Files, UnencodableTextTouchesNothing) {
    const auto file = temp / "a.cpp";
    write_bytes(file, "old\r\n");
    // Only the second piece has no CP932 form. The whole write is still refused, and the old bytes
    // stay untouched.
    EXPECT_EQ(platform::write_text_file(text_of(file), {u"new ", u"\U0001F600"}), FileStatus::unencodable);
    EXPECT_EQ(read_bytes(file), "old\r\n");
    // A refused new file must not be created, not even empty.
    EXPECT_EQ(platform::write_text_file(text_of(temp / "b.cpp"), {u"\u00A6"}), FileStatus::unencodable);
    expect_only({"a.cpp"});
}

// A replaced file keeps the mode of the file it replaces, checked here for three modes.
TEST_F(Files, ReplacingKeepsTheModeAndLeavesNothingBeside) {
    for (auto mode : {0600, 0640, 0755}) {
        const auto file = temp / "a.cpp";
        write_bytes(file, "old");
        fs::permissions(file, fs::perms(mode));
        ASSERT_EQ(platform::write_text_file(text_of(file), {u"new"}), FileStatus::ok);
        EXPECT_EQ(read_bytes(file), "new");
        EXPECT_EQ(static_cast<int>(fs::status(file).permissions()), mode);
    }
    expect_only({"a.cpp"});
}

// 255 bytes is the usual limit for one name. Any temporary name made longer than this one would be
// refused, so the replacement must work without one.
TEST_F(Files, LongestNameIsReplacedToo) {
    const std::string name(255, 'a');  // as long as a name may be
    write_bytes(temp / name, "old");
    ASSERT_EQ(platform::write_text_file(text_of(temp / name), {u"new"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(temp / name), "new");
    expect_only({name});
}

TEST_F(Files, NewFileTakesTheUmask) {
    // 0640 is 0666 with the bits of 027 cleared, so the test expects a new file to be created as
    // 0666 under the umask. The old umask is restored before any assertion can return.
    const mode_t saved = ::umask(027);
    const FileStatus status = platform::write_text_file(text_of(temp / "n.cpp"), {u"x"});
    ::umask(saved);
    ASSERT_EQ(status, FileStatus::ok);
    EXPECT_EQ(static_cast<int>(fs::status(temp / "n.cpp").permissions()), 0640);
}

// The symlink must stay a link and the write must reach its target. If a new file were renamed
// over target.cpp, second.cpp would keep the old content, so the hard link proves the same file
// was rewritten.
TEST_F(Files, LinksStayLinks) {
    write_bytes(temp / "target.cpp", "old");
    fs::create_symlink("target.cpp", temp / "link.cpp");
    fs::create_hard_link(temp / "target.cpp", temp / "second.cpp");
    ASSERT_EQ(platform::write_text_file(text_of(temp / "link.cpp"), {u"via link"}), FileStatus::ok);
    EXPECT_TRUE(fs::is_symlink(temp / "link.cpp"));
    EXPECT_EQ(read_bytes(temp / "target.cpp"), "via link");
    EXPECT_EQ(read_bytes(temp / "second.cpp"), "via link");  // the hard link sees it too

    ASSERT_EQ(platform::write_text_file(text_of(temp / "second.cpp"), {u"via second"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(temp / "target.cpp"), "via second");
    expect_only({"link.cpp", "second.cpp", "target.cpp"});
}

// An empty path and a file in a missing folder both give cannot_write. The folder must still be a
// folder afterwards.
TEST_F(Files, WritingOverAFolderAPipeOrIntoAMissingFolderFails) {
    fs::create_directory(temp / "folder");
    EXPECT_EQ(platform::write_text_file(text_of(temp / "folder"), {u"x"}), FileStatus::cannot_write);
    EXPECT_EQ(platform::write_text_file(text_of(temp / "none" / "a.cpp"), {u"x"}), FileStatus::cannot_write);
    EXPECT_EQ(platform::write_text_file(u"", {u"x"}), FileStatus::cannot_write);
    // A pipe, named or behind a link, is no text file: refused, without waiting for a
    // reader, and left a pipe.
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", temp / "pipe-link");
    EXPECT_EQ(platform::write_text_file(text_of(temp / "pipe"), {u"x"}), FileStatus::cannot_write);
    EXPECT_EQ(platform::write_text_file(text_of(temp / "pipe-link"), {u"x"}), FileStatus::cannot_write);
    EXPECT_TRUE(fs::is_fifo(temp / "pipe"));
    EXPECT_TRUE(fs::is_directory(temp / "folder"));
    expect_only({"folder", "pipe", "pipe-link"});
}

struct Rights {
    const char* what;
    int folder_mode;
    // A negative value means the folder starts empty.
    int file_mode;  // -1: no file there yet
    FileStatus expected;
    // The row expects the file to be absent afterwards.
    std::string content_after;  // "" with no file expected
};

class WithoutRights : public Files, public testing::WithParamInterface<Rights> {};

// Root may write anything, so these run as nobody when the tests run as root.
TEST_P(WithoutRights, OldFileStaysOrIsWrittenInPlace) {
    const Rights& r = GetParam();
    const auto folder = temp / "f";
    fs::create_directory(folder);
    const auto file = folder / "a.cpp";
    if (r.file_mode >= 0) {
        write_bytes(file, "old");
        fs::permissions(file, fs::perms(r.file_mode));
        if (running_as_root()) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
    }
    // The folder's mode is set only after the file is written, since a 0555 folder would refuse
    // creating a.cpp.
    fs::permissions(folder, fs::perms(r.folder_mode));
    if (running_as_root()) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }

    // The write runs through as_unprivileged, which returns an int, so the status travels as an
    // int and is compared as one.
    const int status = as_unprivileged([&] {
        return static_cast<int>(platform::write_text_file(text_of(file), {u"new ソ"}));
    });
    EXPECT_EQ(status, static_cast<int>(r.expected)) << r.what;
    fs::permissions(folder, fs::perms(0755));
    if (r.content_after.empty()) {
        EXPECT_FALSE(fs::exists(file)) << r.what;
    } else {
        EXPECT_EQ(read_bytes(file), r.content_after) << r.what;
        EXPECT_EQ(static_cast<int>(fs::status(file).permissions()), r.file_mode) << r.what;
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(folder)) ++entries;
    // Exactly the old file, or nothing, may be in the folder. A temporary file left by a refused
    // or in-place write would raise the count.
    EXPECT_EQ(entries, r.file_mode >= 0 ? 1u : 0u) << r.what << ": something was left beside";
}

// In a read-only folder no file can be made beside a writable one, so it is overwritten in place
// and keeps its 0644. The bytes after "new " are the CP932 form of ソ, as in the first
// WrittenAndRead row.
INSTANTIATE_TEST_SUITE_P(
    Posix, WithoutRights,
    testing::Values(
        Rights{"read-only file in a writable folder", 0755, 0444, FileStatus::cannot_write, "old"},
        Rights{"read-only file in a read-only folder", 0555, 0444, FileStatus::cannot_write, "old"},
        Rights{"new file in a read-only folder", 0555, -1, FileStatus::cannot_write, ""},
        Rights{"writable file in a read-only folder: in place", 0555, 0644, FileStatus::ok, "new \x83\x5C"},
        Rights{"writable file, writable folder: replaced", 0755, 0664, FileStatus::ok, "new \x83\x5C"}));

// The file-size limit makes a write stop part-way, as a full disk would.
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard limit is kept, so the destructor may raise the
    // soft limit back without privileges.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Passing RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring it
        // makes the write fail instead, with EFBIG.
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = nullptr;
};

TEST_F(Files, FailedWritePartWayLeavesTheOldFileWhole) {
    const auto file = temp / "a.cpp";
    const std::string old = "// \x83\x5C old content\r\n";
    write_bytes(file, old);
    // 100000 copies of 表, two bytes each in CP932, plus CRLF make 200002 bytes. That is far past
    // the 4096-byte limit below.
    const std::u16string big(100000, u'表');
    FileStatus status;
    {
        // The inner scope lifts the limit before the checks and the second write.
        FileSizeLimit limit(4096);
        status = platform::write_text_file(text_of(file), {big, u"\r\n"});
    }
    EXPECT_EQ(status, FileStatus::cannot_write);
    // The old content must survive byte for byte, with no partly written file left beside it.
    EXPECT_EQ(read_bytes(file), old);
    expect_only({"a.cpp"});

    // The same text goes through once the disk has room.
    ASSERT_EQ(platform::write_text_file(text_of(file), {big, u"\r\n"}), FileStatus::ok);
    EXPECT_EQ(fs::file_size(file), 200002u);
}

TEST_F(Files, WorkingFolder) {
    const auto folder = temp / "ソース 表";  // a space, and 5C in the Shift_JIS form
    fs::create_directories(folder / "sub");
    write_bytes(temp / "file", "");
    ASSERT_TRUE(platform::set_current_folder(text_of(folder)));
    // Compared with the canonical path, so any link within the temporary folder's own path does
    // not make the two differ.
    EXPECT_EQ(platform::current_folder(), text_of(fs::canonical(folder)));
    // A relative name is resolved from the folder just entered.
    ASSERT_TRUE(platform::set_current_folder(u"sub"));  // relative to the working folder
    EXPECT_EQ(platform::current_folder(), text_of(fs::canonical(folder / "sub")));

    // Refused: an empty name, a missing folder, a plain file, and a three-character name with a
    // NUL inside, which no system path can hold. Each refusal must leave the working folder where
    // it was.
    for (const Text& refused : {Text(), text_of(temp / "missing"), text_of(temp / "file"),
                                Text(u"a\0b", 3)}) {
        EXPECT_FALSE(platform::set_current_folder(refused));
        EXPECT_EQ(platform::current_folder(), text_of(fs::canonical(folder / "sub")));
    }
}

TEST_F(Files, FolderWithoutRightsIsNotEntered) {
    fs::create_directory(temp / "closed");
    fs::permissions(temp / "closed", fs::perms(0));
    const int result = as_unprivileged([&] {
        const Text before = platform::current_folder();
        const bool entered = platform::set_current_folder(text_of(temp / "closed"));
        // Packs both checks into the one int that as_unprivileged returns: 1 if the folder was
        // entered, 2 if the working folder changed anyway.
        return (entered ? 1 : 0) + (platform::current_folder() == before ? 0 : 2);
    });
    EXPECT_EQ(result, 0) << "1: entered, 2: the working folder moved";
}

TEST_F(Files, OrdinaryFiles) {
    fs::create_directories(temp / "sub");
    write_bytes(temp / "a.cpp", "");
    write_bytes(temp / ".hidden", "");
    write_bytes(temp / "sub" / "b.cpp", "");
    write_bytes(temp / "sub" / ".c.cpp", "");
    fs::create_symlink("a.cpp", temp / "link");
    fs::create_symlink("sub", temp / "folder-link");
    fs::create_symlink("nowhere", temp / "dangling");
    // The relative names below resolve from the temporary folder.
    ASSERT_TRUE(platform::set_current_folder(text_of(temp.path())));

    // Only a regular file counts, whether named directly or through a link. Folders, links to
    // folders, dangling links and missing names do not count. A last component starting with a dot
    // also does not count, and neither does a trailing slash.
    const std::pair<Text, bool> cases[] = {
        {u"a.cpp", true},        {text_of(temp / "a.cpp"), true}, {u"sub/b.cpp", true},
        {u"link", true},         {u"sub", false},                 {u".hidden", false},
        {u"sub/.c.cpp", false},  {u"missing", false},             {u"folder-link", false},
        {u"dangling", false},    {u"", false},                    {u"a.cpp/", false},
    };
    for (const auto& [name, expected] : cases) {
        // Each char16_t is cut to a char, only to label a failure. All the names here are ASCII.
        EXPECT_EQ(platform::is_ordinary_file(name), expected) << std::string(name.begin(), name.end());
    }
}

TEST(Posix, SeparatorIsSlash) { EXPECT_EQ(platform::path_separator(), u'/'); }

}  // namespace

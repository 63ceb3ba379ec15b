// Code page 932 on a real (Wine) Windows: the core's table is what Windows itself reads and
// writes, code by code; files both ways and losslessly; other code pages through the host.
#include <gtest/gtest.h>

#include "text/codec.h"
#include "platform/platform.h"
#include "text/host_converter.h"
#include "tests/platform/win32/fixture.h"
#include "tests/support/samples.h"
#include "tests/support/win32/support.h"
#include "tests/support/win32/win32_testing.h"

namespace {

using namespace win32_tests;
using platform::FileStatus;
namespace testing_seam = platform::win32::testing;

TEST(Host, RunsInCodePage932WithAJapaneseUserLocale) {
    // Without the ja_JP locale Wine falls back to 1252 silently: fail loudly instead.
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
}

struct CodePageCase {
    const char* name;
    std::string bytes;
    Text text;
};

class CodePage : public Win32, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(CodePage, ReadsAsTextAndWritesBackTheSameBytes) {
    const CodePageCase& c = GetParam();
    ASSERT_TRUE(write_bytes(at(u"in.txt"), c.bytes));
    const TextRead read = read_text(at(u"in.txt"));
    ASSERT_EQ(read.status, FileStatus::ok);
    EXPECT_EQ(read.text, c.text);
    ASSERT_EQ(write_text(at(u"out.txt"), {c.text}), FileStatus::ok);
    EXPECT_EQ(read_bytes(at(u"out.txt")), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePage,
    ::testing::Values(
        CodePageCase{"Japanese", samples::sjis + "\r\n", samples::sjis_text + u"\r\n"},
        CodePageCase{"InvalidBytes", samples::invalid, samples::invalid_text},
        CodePageCase{"LineEndsAsTheyAre", "a\r\nb\rc\n", u"a\r\nb\rc\n"},
        CodePageCase{"Empty", "", u""},
        // A lead byte before a byte that cannot trail: the lead is escaped, the space kept.
        CodePageCase{"LeadBeforeSpace", "\x81\x20", u"\xDC81 "},
        CodePageCase{"LeadBeforeInvalidTrail", "\x82\xA0\x81\x7F\x82\xA2", u"あ\xDC81\x7Fい"},
        // Bytes that are no character of 932 although Windows maps them to private use.
        CodePageCase{"UndefinedSingles", "\x80\xA0\xFD\xFE\xFF", u"\xDC80\xDCA0\xDCFD\xDCFE\xDCFF"},
        CodePageCase{"TruncatedLeadAtTheEnd", "\x83\x5C\x83", u"ソ\xDC83"}),
    [](const auto& info) { return info.param.name; });

// A code page the core does not convert itself goes to Windows, strictly: as far as it
// converts, and nothing written as another character.
TEST(HostCodePage, OtherCodePagesConvertStrictlyThroughWindows) {
    // Korean: a pair, a letter, then a lead before a space, which is no pair.
    Text text;
    EXPECT_EQ(text::host_decode("\xC7\xD1" "a\xC7\x20", "CP949", text), 3u);
    EXPECT_EQ(text, u"한a");
    text.clear();
    EXPECT_EQ(text::host_decode("\xC7\xD1\xB1", "CP949", text), 2u);  // a lead cut off by the end
    EXPECT_EQ(text, u"한");
    std::string out = "kept";
    EXPECT_TRUE(text::host_encode(u"café", "CP1252", out));
    EXPECT_EQ(out, "keptcaf\xE9");
    out = "kept";
    EXPECT_FALSE(text::host_encode(u"ā", "CP1252", out));  // no best fit to a
    EXPECT_EQ(out, "kept");
    // Through the core: a byte that does not decode is carried and comes back.
    const Text read = text::decode("\xC7\xD1\xC7\x20", "CP949");
    EXPECT_EQ(read, u"한\xDCC7 ");
    out.clear();
    ASSERT_TRUE(text::encode(read, "CP949", out));
    EXPECT_EQ(out, "\xC7\xD1\xC7\x20");
}

TEST_F(Win32, TextTheCodePageCannotHoldWritesNothing) {
    ASSERT_TRUE(write_bytes(at(u"old.txt"), "old\r\n"));
    // The last: a carried byte that would join the next one (81 40 reads as U+3000).
    for (const Text& text : {Text(u"€"), Text(u"한국"), Text(u"😀"), Text(u"a\xD800" u"b"), Text(u"\xD800\xDC80"),
                             Text(u"\xDC81@")}) {
        EXPECT_EQ(write_text(at(u"old.txt"), {u"ok ", text}), std::nullopt);
        EXPECT_EQ(write_text(at(u"new.txt"), {text, u"\r\n"}), std::nullopt);
    }
    EXPECT_EQ(read_bytes(at(u"old.txt")), "old\r\n");
    EXPECT_FALSE(read_bytes(at(u"new.txt")));
}

// The core's table of code page 932 is Windows' own: every one- and two-byte code decodes
// alone to what MultiByteToWideChar reads (or, where Windows reads no character, is carried
// byte by byte); every character of the Basic Multilingual Plane encodes to what
// WideCharToMultiByte writes without best fit (or is refused where it writes none); the
// duplicate codes are those Windows does not give back.
TEST(Cp932, TheCoresTableIsWhatWindowsDoesCodeByCode) {
    auto windows_reads = [](const std::string& bytes) -> std::optional<Text> {
        wchar_t units[4];
        const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                               units, 4);
        if (length <= 0) return std::nullopt;
        return Text(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(length));
    };
    auto carried = [](unsigned char byte) { return Text(1, text::escaped_bytes::escape(byte)); };
    std::size_t characters = 0, duplicates = 0;
    for (unsigned code = 0; code < 0x10000; ++code) {
        const bool pair = code >= 0x100;
        if (pair && !IsDBCSLeadByteEx(932, static_cast<BYTE>(code >> 8))) continue;
        const std::string bytes = pair ? std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}
                                       : std::string(1, static_cast<char>(code));
        const Text text = text::decode(bytes, "CP932");
        // Windows maps 80, A0 and FD..FF to a control character and private use although
        // 932 defines nothing there: the core carries them as the bytes they are.
        const bool undefined_single = !pair && (code == 0x80 || code == 0xA0 || code >= 0xFD);
        const std::optional<Text> expected = undefined_single ? std::nullopt : windows_reads(bytes);
        if (!expected) {
            if (!pair) {
                ASSERT_EQ(text, carried(static_cast<unsigned char>(code))) << std::hex << code;
            } else {
                const auto trail = static_cast<unsigned char>(code & 0xFF);
                const std::optional<Text> alone = windows_reads(std::string(1, static_cast<char>(trail)));
                const bool trail_undefined = trail == 0x80 || trail == 0xA0 || trail >= 0xFD || !alone;
                ASSERT_EQ(text, carried(static_cast<unsigned char>(code >> 8)) + (trail_undefined ? carried(trail) : *alone))
                    << std::hex << code;
            }
            continue;
        }
        ASSERT_EQ(text, *expected) << std::hex << code;
        ++characters;
        char back[4] = {};
        BOOL used_default = FALSE;
        const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(expected->data()),
                                               1, back, 4, nullptr, &used_default);
        ASSERT_GT(length, 0) << std::hex << code;
        const unsigned usual = length == 1 ? static_cast<unsigned char>(back[0])
                                           : static_cast<unsigned char>(back[0]) << 8 | static_cast<unsigned char>(back[1]);
        const text::DuplicateCode* d = text::duplicate_code(static_cast<std::uint16_t>(code));
        if (usual == code) {
            EXPECT_EQ(d, nullptr) << std::hex << code;
            continue;
        }
        ++duplicates;
        ASSERT_NE(d, nullptr) << std::hex << code;
        EXPECT_EQ(d->character, (*expected)[0]) << std::hex << code;
        EXPECT_EQ(d->usual, usual) << std::hex << code;
    }
    EXPECT_EQ(duplicates, text::duplicate_codes().size());
    EXPECT_GT(characters, 7000u);

    for (unsigned c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const wchar_t unit = static_cast<wchar_t>(c);
        char bytes[4] = {};
        BOOL used_default = FALSE;
        const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes, 4, nullptr, &used_default);
        // Windows writes U+0080 and U+F8F0..U+F8F3 as the single bytes 80, A0 and FD..FF,
        // which 932 does not define: the core reads those as the bytes they are, and so
        // holds no code for the characters.
        const bool windows_holds = length > 0 && !used_default &&
                                   windows_reads(std::string(bytes, static_cast<std::size_t>(length))) ==
                                       Text(1, static_cast<char16_t>(c));
        std::string out;
        const bool ok = text::encode(Text(1, static_cast<char16_t>(c)), "CP932", out);
        if (c == 0x80 || (c >= 0xF8F0 && c <= 0xF8F3)) {
            EXPECT_FALSE(ok) << "U+" << std::hex << c;
            continue;
        }
        ASSERT_EQ(ok, windows_holds) << "U+" << std::hex << c;
        if (ok) ASSERT_EQ(out, std::string(bytes, static_cast<std::size_t>(length))) << "U+" << std::hex << c;
    }
}

// The faults seen: duplicates of each block, a UTF-8 file read in code page 932 (Hangul
// landing on a duplicate), a duplicate after an escaped byte, one character in three
// forms. Each file comes back byte for byte with the encoding it was read with.
TEST_F(Win32, DuplicateCodesComeBackByteForByte) {
    const std::string files[] = {
        "\xED\x40\x87\x90\xEE\xF9\xFA\x4A\r\n",
        "\xED\x95\x9C \xEA\xB5\xAD\xEC\x96\xB4\r\n",
        "\xEE\xED\x40",
        "// \xED\x40\r\n\x87\x9A\x81\xE6\xFA\x5B \x87\x95\xEE\xEF\xFA\x58",
    };
    for (const std::string& bytes : files) {
        ASSERT_TRUE(write_bytes(at(u"in.txt"), bytes));
        const TextRead read = read_text(at(u"in.txt"));
        ASSERT_EQ(read.status, FileStatus::ok);
        EXPECT_FALSE(read.duplicates.empty());
        ASSERT_EQ(write_text(at(u"out.txt"), {read.text}, text::DuplicateCodes(read.text, read.duplicates)), FileStatus::ok);
        EXPECT_EQ(read_bytes(at(u"out.txt")), bytes);
    }
    // New text gets Windows' usual form.
    ASSERT_EQ(write_text(at(u"new.txt"), {u"纊∵"}), FileStatus::ok);
    EXPECT_EQ(read_bytes(at(u"new.txt")), "\xFA\x5C\x81\xE6");
}

// Shift_JIS text with every kind of character, an invalid pair now and then.
std::string big_source(std::size_t size) {
    const std::string line = "// \x83\x5C\x95\x5C\x87\x40 \xB1\xB2 comment \x81\x20 int x = 0;\r\n";
    std::string bytes;
    bytes.reserve(size + line.size());
    while (bytes.size() < size) bytes += line;
    return bytes;
}

TEST_F(Win32, LargeFilesReadAndWriteWholeAlsoThroughTheEditor) {
    platform::Window* window = platform::create_window({u"Big", u"big", {7815, 4995}}, {});
    platform::Font font;
    font.face = u"ＭＳ ゴシック";
    platform::Control* editor =
        platform::create_text_box(window, u"Text1", {0, 0, 7000, 4000}, platform::TextBoxKind::multi_line, &font);
    for (const std::size_t size : {std::size_t{70} * 1024, std::size_t{10} * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const std::string bytes = big_source(size);
        ASSERT_TRUE(write_bytes(at(u"big.cpp"), bytes));
        const TextRead read = read_text(at(u"big.cpp"));
        ASSERT_EQ(read.status, FileStatus::ok);
        // Beyond the EDIT control's default limit of 32,767 characters.
        platform::set_text(editor, read.text);
        const Text shown = platform::text(editor);
        EXPECT_EQ(shown.size(), read.text.size());
        EXPECT_TRUE(shown == read.text);
        ASSERT_EQ(write_text(at(u"copy.cpp"), {shown}), FileStatus::ok);
        EXPECT_TRUE(read_bytes(at(u"copy.cpp")) == bytes);
    }
    platform::close_window(window);
    testing_seam::process_pending_messages();
    testing_seam::reset_program();
}

}  // namespace

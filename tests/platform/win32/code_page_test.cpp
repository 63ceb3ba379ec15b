// The Win32 backend on a real (Wine) Windows: code page 932 both ways and losslessly,
// and the duplicate codes as Windows itself writes them.
#include <gtest/gtest.h>


#include "platform/cp932/duplicates.h"
#include "platform/platform.h"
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

// Code page 65001 (the "Beta: Unicode UTF-8" setting): its characters are one to four
// bytes, and the reads' 64 KiB chunks must end between them, not inside one. Wine gives no
// ANSI code page 65001, so the code page is named here, as a source read in UTF-8 is.
TEST(CodePage65001, LargeUtf8TextRoundTripsWhole) {
    std::u16string line = u"// 日本語のコメント、表とソ ﾊﾝｶｸ 😀 é\r\n";
    std::u16string text;
    while (text.size() < 300000) text += line;
    text += u"\xDCFF\r\n";  // a stray byte, kept as it is
    std::string bytes;
    ASSERT_TRUE(platform::encode(text, "UTF-8", bytes));
    ASSERT_GT(bytes.size(), 3u * 64 * 1024);
    // Every place a chunk could end, a character of each width across it.
    for (std::size_t shift : {0, 1, 2, 3}) {
        const std::string shifted = std::string(shift, 'x') + bytes;
        const Text read = platform::decode(platform::FileBytes::of(shifted), "UTF-8");
        ASSERT_EQ(read, Text(shift, u'x') + text) << shift;
        std::string back;
        ASSERT_TRUE(platform::encode(read, "UTF-8", back));
        EXPECT_TRUE(back == shifted) << shift;
    }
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

// The duplicate codes' table is Windows' own: each entry reads as its character, which
// Windows writes as the usual code; every other two-byte code comes back as itself.
TEST(Cp932Duplicates, TableIsWhatWindowsDoes) {
    std::size_t differing = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsDBCSLeadByteEx(932, static_cast<BYTE>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t character = 0;
            if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, code, 2, &character, 1) != 1) continue;
            char back[4] = {};
            BOOL used_default = FALSE;
            const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &character, 1, back, 4, nullptr, &used_default);
            ASSERT_EQ(length, 2) << std::hex << lead << trail;
            const auto usual = static_cast<std::uint16_t>(static_cast<unsigned char>(back[0]) << 8 | static_cast<unsigned char>(back[1]));
            const platform::cp932::Duplicate* d = platform::cp932::duplicate_at(static_cast<std::uint16_t>(lead << 8 | trail));
            if (usual == (lead << 8 | trail)) {
                EXPECT_EQ(d, nullptr) << std::hex << lead << trail;
                continue;
            }
            ++differing;
            ASSERT_NE(d, nullptr) << std::hex << lead << trail;
            EXPECT_EQ(d->character, static_cast<char16_t>(character)) << std::hex << lead << trail;
            EXPECT_EQ(d->usual, usual) << std::hex << lead << trail;
        }
    }
    EXPECT_EQ(differing, platform::cp932::duplicates().size());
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
        EXPECT_FALSE(read.unusual.empty());
        ASSERT_EQ(write_text(at(u"out.txt"), {read.text}, core::CodeForms(read.text, read.unusual)), FileStatus::ok);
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

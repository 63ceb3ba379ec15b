// The character set a source is read in on a UTF-8 host and on a code page 932 one, over
// small samples of each case the rule tells apart (tests/core/charset_samples, made here
// after what the corpus of bench/charset showed), and the save that writes a file back in
// its own character set.
#include "text/codec.h"
#include "core/messages.h"
#include "core/source_file.h"
#include "tests/support/fake/fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using platform::Text;

std::string sample_bytes(const std::string& name) {
    std::ifstream in(std::string(MAVO_CHARSET_SAMPLES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string encoded(std::u16string_view text, const std::string& charset) {
    std::string bytes;
    if (!text::encode(text, charset, bytes)) ADD_FAILURE() << "not " << charset;
    return bytes;
}

struct CharsetSample {
    const char* file;
    const char* charset;  // the one it is read in
    std::u16string text;  // what the editor shows
};

void PrintTo(const CharsetSample& s, std::ostream* os) { *os << s.file; }

class Samples : public ::testing::TestWithParam<CharsetSample> {
protected:
    void SetUp() override {
        fake::reset();
        fake::set_default_charset("UTF-8");
        fake::make_folder(u"C:\\work");
        ASSERT_TRUE(platform::set_current_folder(u"C:\\work"));
    }
};

// Read in its own character set, shown as the text it holds, and saved back byte for byte
// (with the one CR LF every save adds).
TEST_P(Samples, AreReadInTheirOwnCharsetAndSavedBackTheSame) {
    const CharsetSample& s = GetParam();
    const std::string bytes = sample_bytes(s.file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(text::source_charset(bytes, "UTF-8"), s.charset);

    fake::put_file(u"C:\\work\\a.cpp", bytes);
    core::SourceEncoding encoding;
    const std::optional<Text> text = core::load_source(u"C:\\work\\a.cpp", &encoding);
    ASSERT_TRUE(text);
    EXPECT_EQ(encoding.charset, s.charset);
    EXPECT_EQ(*text, s.text);
    ASSERT_TRUE(core::write_source(u"C:\\work\\a.cpp", *text, encoding));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\a.cpp"), bytes + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Core, Samples,
    ::testing::Values(
        // Two-byte Latin letters and signs, each also two half-width katakana in code page 932.
        CharsetSample{"latin-letters.utf8", "UTF-8",
                      u"// café, naïve, © 2024, µs ± 1\r\n// Thanks to Sébastien, Jörg and Søren.\r\n"},
        // Half-width katakana that is valid UTF-8 by chance: ϲŽ and Ⱥ, not Latin text.
        CharsetSample{"katakana.sjis", "CP932", u"// ﾏｲﾅｽ\r\nint x = -1; /* ﾈｺ */\r\n"},
        // Half-width katakana that pairs up into EUC-JP, ､ and ･ making a kana or two there.
        CharsetSample{"katakana-and-commas.sjis", "CP932",
                      u"// ｴﾗｰ ﾃﾞｽ､ﾓｳｲﾁﾄﾞ\r\n// ﾌｧｲﾙ ｦ ﾖﾐｺﾐﾏｽ､ｼﾊﾞﾗｸ ｵﾏﾁｸﾀﾞｻｲ｡\r\n"},
        CharsetSample{"kanji-and-katakana.sjis", "CP932", u"// 表示する: ﾃｽﾄ ﾃﾞｰﾀ\r\nputs(\"ソース\");\r\n"},
        // EUC-JP: valid code page 932 too, as half-width katakana and kanji.
        CharsetSample{"kanji-and-kana.eucjp", "EUC-JP",
                      u"// 日本語のコメント: 表示する\r\nputs(\"こんにちは、世界\");\r\n"},
        CharsetSample{"kanji-only.eucjp", "EUC-JP", u"// 変数宣言\r\nint 数;\r\n"},
        CharsetSample{"half-width-katakana.eucjp", "EUC-JP", u"// ﾃｽﾄ ﾃﾞｰﾀ\r\nint x; // ｶﾀｶﾅ\r\n"},
        CharsetSample{"japanese-and-latin.utf8", "UTF-8", u"// 日本語と café\r\nputs(\"naïve ソース\");\r\n"},
        // A Latin-1 © in UTF-8 text: kept as the byte it is.
        CharsetSample{"stray-byte.utf8", "UTF-8", u"// 日本語のコメント\r\n// (c) \xDCA9 2026\r\nputs(\"表示\");\r\n"},
        // Latin-1 is none of the three: code page 932, every byte kept.
        CharsetSample{"latin1.txt", "CP932", u"// caf\xDCE9, na\xDCEF" u"ve, ｩ 2024\r\n"}));

class SavesInTheFilesCharset : public Samples {};

// Text typed into a file goes out in the file's character set: never a file of two.
TEST_F(SavesInTheFilesCharset, TypedTextGoesOutInTheCharsetTheFileWasReadIn) {
    struct Case {
        const char* file;
        std::u16string typed;
        const char* charset;
    };
    for (const Case& c : {Case{"latin-letters.utf8", u"// déjà vu\r\n", "UTF-8"},
                          Case{"kanji-and-kana.eucjp", u"// 追加した行 ﾃｽﾄ\r\n", "EUC-JP"},
                          Case{"katakana.sjis", u"// 追加した行 ﾃｽﾄ\r\n", "CP932"}}) {
        const std::string bytes = sample_bytes(c.file);
        fake::put_file(u"C:\\work\\a.cpp", bytes);
        core::SourceEncoding encoding;
        std::optional<Text> text = core::load_source(u"C:\\work\\a.cpp", &encoding);
        ASSERT_TRUE(text) << c.file;
        *text += c.typed;
        ASSERT_TRUE(core::write_source(u"C:\\work\\a.cpp", *text, encoding)) << c.file;
        EXPECT_EQ(fake::file_bytes(u"C:\\work\\a.cpp"), bytes + encoded(c.typed, c.charset) + "\r\n") << c.file;
    }
}

// A character EUC-JP has no code for (①, the NEC special of code page 932), or holds only
// as another one (¥, which iconv writes as a backslash), is refused: nothing written.
TEST_F(SavesInTheFilesCharset, EucJpRefusesWhatItCannotHold) {
    const std::string bytes = sample_bytes("kanji-and-kana.eucjp");
    const std::pair<std::u16string, std::u16string> cases[] = {{u"// ①\r\n", u"「①」(U+2460)"},
                                                               {u"// ¥100\r\n", u"「¥」(U+00A5)"}};
    for (const auto& [typed, named] : cases) {
        const std::size_t told = fake::messages().size();
        fake::put_file(u"C:\\work\\a.cpp", bytes);
        core::SourceEncoding encoding;
        std::optional<Text> text = core::load_source(u"C:\\work\\a.cpp", &encoding);
        ASSERT_TRUE(text);
        ASSERT_EQ(encoding.charset, "EUC-JP");
        EXPECT_FALSE(core::write_source(u"C:\\work\\a.cpp", *text + typed, encoding));
        EXPECT_EQ(fake::file_bytes(u"C:\\work\\a.cpp"), bytes);
        ASSERT_EQ(fake::messages().size(), told + 1);
        // On the line after the sample's, after "// ".
        const std::size_t line = static_cast<std::size_t>(std::count(text->begin(), text->end(), u'\n')) + 1;
        const std::string digits = std::to_string(line);
        EXPECT_EQ(fake::messages().back().text, u"「C:\\work\\a.cpp」に保存できません。" +
                                                    std::u16string(digits.begin(), digits.end()) + u" 行 4 文字目の" +
                                                    named + u" は EUC-JP にない文字です");
    }
}

// ---- A code page 932 host (Japanese Windows): UTF-8 is told by the same test, with or
// without a byte order mark; every other file, and new text, is code page 932.

struct Cp932HostCase {
    const char* what;
    std::string bytes;
    const char* charset;  // the one it is read in
    std::u16string text;  // what the editor shows
};

void PrintTo(const Cp932HostCase& c, std::ostream* os) { *os << c.what; }

class Cp932Host : public ::testing::TestWithParam<Cp932HostCase> {
protected:
    void SetUp() override {
        fake::reset();
        fake::set_default_charset("CP932");
        fake::make_folder(u"C:\\work");
        ASSERT_TRUE(platform::set_current_folder(u"C:\\work"));
    }
};

// Read in its own character set, shown as the text it holds, and saved back byte for byte
// (a byte order mark included, with the one CR LF every save adds).
TEST_P(Cp932Host, ReadsUtf8AsUtf8AndTheRestAsCodePage932) {
    const Cp932HostCase& c = GetParam();
    ASSERT_FALSE(c.bytes.empty());
    EXPECT_EQ(text::source_charset(c.bytes, "CP932"), c.charset);

    fake::put_file(u"C:\\work\\a.cpp", c.bytes);
    core::SourceEncoding encoding;
    const std::optional<Text> text = core::load_source(u"C:\\work\\a.cpp", &encoding);
    ASSERT_TRUE(text);
    EXPECT_EQ(encoding.charset, c.charset);
    EXPECT_EQ(*text, c.text);
    ASSERT_TRUE(core::write_source(u"C:\\work\\a.cpp", *text, encoding));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\a.cpp"), c.bytes + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Charset, Cp932Host,
    ::testing::Values(
        Cp932HostCase{"Utf8", sample_bytes("japanese-and-latin.utf8"), "UTF-8",
                      u"// 日本語と café\r\nputs(\"naïve ソース\");\r\n"},
        // The mark stays in the text as U+FEFF (which shows as nothing): the save writes it back.
        Cp932HostCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + sample_bytes("japanese-and-latin.utf8"), "UTF-8",
                      u"\uFEFF// 日本語と café\r\nputs(\"naïve ソース\");\r\n"},
        Cp932HostCase{"Utf8ByteOrderMarkAndAscii", "\xEF\xBB\xBFint main() {}\r\n", "UTF-8",
                      u"\uFEFFint main() {}\r\n"},
        Cp932HostCase{"Utf8LatinLetters", sample_bytes("latin-letters.utf8"), "UTF-8",
                      u"// café, naïve, © 2024, µs ± 1\r\n// Thanks to Sébastien, Jörg and Søren.\r\n"},
        Cp932HostCase{"ShiftJis", sample_bytes("kanji-and-katakana.sjis"), "CP932",
                      u"// 表示する: ﾃｽﾄ ﾃﾞｰﾀ\r\nputs(\"ソース\");\r\n"},
        // Half-width katakana that is valid UTF-8 by chance (ϲŽ and Ⱥ) stays code page 932.
        Cp932HostCase{"KatakanaValidUtf8ByChance", sample_bytes("katakana.sjis"), "CP932",
                      u"// ﾏｲﾅｽ\r\nint x = -1; /* ﾈｺ */\r\n"},
        Cp932HostCase{"KatakanaAndCommas", sample_bytes("katakana-and-commas.sjis"), "CP932",
                      u"// ｴﾗｰ ﾃﾞｽ､ﾓｳｲﾁﾄﾞ\r\n// ﾌｧｲﾙ ｦ ﾖﾐｺﾐﾏｽ､ｼﾊﾞﾗｸ ｵﾏﾁｸﾀﾞｻｲ｡\r\n"},
        Cp932HostCase{"Ascii", "int main() {}\r\n", "CP932", u"int main() {}\r\n"}),
    [](const auto& info) { return info.param.what; });

// EUC-JP is not told apart on such a host: it is read as code page 932 (its bytes kept),
// as every file that is not UTF-8.
TEST(Cp932HostRule, EverythingButUtf8IsTheHosts) {
    for (const char* host : {"CP932", "cp932", "WINDOWS-31J"}) {
        EXPECT_EQ(text::source_charset(sample_bytes("kanji-and-kana.eucjp"), host), host);
        EXPECT_EQ(text::source_charset(sample_bytes("latin1.txt"), host), host);
        EXPECT_EQ(text::source_charset(sample_bytes("japanese-and-latin.utf8"), host), "UTF-8");
    }
    // Any other host (a code page that is neither) reads everything in its own.
    EXPECT_EQ(text::source_charset(sample_bytes("japanese-and-latin.utf8"), "CP1252"), "CP1252");
}

// New text on such a host goes out in code page 932.
TEST_F(Cp932Host, NewTextIsSavedInCodePage932) {
    ASSERT_TRUE(core::write_source(u"C:\\work\\new.cpp", u"// 表示する ﾃｽﾄ\r\n"));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\new.cpp"), encoded(u"// 表示する ﾃｽﾄ\r\n\r\n", "CP932"));
}

// ---- UTF-16, which no source here is read in: told apart from a text with a stray zero

struct Utf16Case {
    const char* what;
    std::string bytes;
    bool utf16;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.what; }

class Utf16 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16, IsToldByItsByteOrderMarkOrItsZeros) {
    EXPECT_EQ(text::is_utf16(GetParam().bytes), GetParam().utf16);
}

std::string utf16le(std::u16string_view text) {
    std::string bytes;
    for (const char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Charset, Utf16,
    ::testing::Values(
        Utf16Case{"LittleEndianByteOrderMark", "\xFF\xFE" + utf16le(u"int a;\r\n"), true},
        Utf16Case{"BigEndianByteOrderMark", std::string("\xFE\xFF\0i\0n\0t", 8), true},
        Utf16Case{"AsciiWithoutByteOrderMark", utf16le(u"int main() { return 0; }\r\n"), true},
        Utf16Case{"BigEndianAsciiWithoutByteOrderMark", std::string("\0i\0n\0t\0 \0a\0;", 12), true},
        // Japanese comments among the code: the code's ASCII still has its zeros.
        Utf16Case{"JapaneseAndAsciiWithoutByteOrderMark", utf16le(u"// \u65E5\u672C\u8A9E\r\nint a = 1;\r\n"), true},
        Utf16Case{"AsciiText", "int main() { return 0; }\r\n", false},
        Utf16Case{"ShiftJisText", "// \x93\xFA\x96\x7B\x8C\xEA\r\nint a;\r\n", false},
        Utf16Case{"TextWithOneStrayZero", std::string("int a;\0b;\r\nint c;\r\nint d;\r\n", 27), false},
        // Zeros at both places, as an executable's header has them.
        Utf16Case{"Binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3E\0\x01\0\0\0"
                                        "\x40\x10\0\0\0\0\0\0\x40\0\0\0\0\0\0\0", 40), false},
        Utf16Case{"AllZeros", std::string(64, '\0'), false},
        Utf16Case{"Empty", "", false}),
    [](const auto& info) { return info.param.what; });

}  // namespace

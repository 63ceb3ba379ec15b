// The core's codec: code page 932 and UTF-8 both ways, exactly and losslessly, held against
// iconv (where the table came from) code by code; other character sets through the host.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <tuple>
#include <vector>

#include "text/codec.h"
#include "tests/text/decode_by_the_host.h"
#include "tests/support/iconv_reference.h"

namespace {

namespace reference = mavo_test::iconv_reference;
using text::decode;
using text::encode;

struct Mapping {
    const char* what;
    std::string bytes;
    std::u16string text;
};

class Cp932Mapping : public testing::TestWithParam<Mapping> {};

TEST_P(Cp932Mapping, DecodesAndEncodesExactly) {
    const Mapping& m = GetParam();
    EXPECT_EQ(decode(m.bytes, "CP932"), m.text) << m.what;
    EXPECT_EQ(decode(text::FileBytes::of(m.bytes), "CP932"), m.text) << m.what;
    std::string out;
    ASSERT_TRUE(encode(m.text, "CP932", out)) << m.what;
    EXPECT_EQ(out, m.bytes) << m.what;
}

INSTANTIATE_TEST_SUITE_P(
    Codec, Cp932Mapping,
    testing::Values(
        Mapping{"so, trail byte 5C", "\x83\x5C", u"ソ"},
        Mapping{"hyo, trail byte 5C", "\x95\x5C", u"表"},
        Mapping{"no, trail byte 5C", "\x94\x5C", u"能"},
        Mapping{"circled one, an NEC row", "\x87\x40", u"①"},
        Mapping{"wave dash is the full-width tilde", "\x81\x60", u"\uFF5E"},
        Mapping{"half-width katakana", "\xB1\xDD", u"ｱﾝ"},
        Mapping{"IBM extension", "\xFA\x40", u"\u2170"},
        Mapping{"user-defined area", "\xF0\x40", u"\uE000"},
        Mapping{"backslash stays a backslash", "a\\b", u"a\\b"},
        Mapping{"line ends untouched", "x\r\ny\rz\n", u"x\r\ny\rz\n"},
        Mapping{"a comment line", "// \x83\x5C\x81\x5B\x83\x58\r\n", u"// ソース\r\n"},
        Mapping{"nothing", "", u""}));

struct Escape {
    const char* what;
    const char* charset;
    std::string bytes;
    std::u16string text;  // what the bytes decode to
};

class CarriedBytes : public testing::TestWithParam<Escape> {};

// Bytes the charset cannot decode come back as lone surrogates, one a byte, and are
// written back byte for byte, from a buffer and from the memory the bytes lie in alike.
TEST_P(CarriedBytes, RoundTripByteForByte) {
    const Escape& e = GetParam();
    const std::u16string text = decode(e.bytes, e.charset);
    EXPECT_EQ(text, e.text) << e.what;
    EXPECT_EQ(decode(text::FileBytes::of(e.bytes), e.charset), e.text) << e.what;
    std::string out;
    ASSERT_TRUE(encode(text, e.charset, out)) << e.what;
    EXPECT_EQ(out, e.bytes) << e.what;
}

INSTANTIATE_TEST_SUITE_P(
    Codec, CarriedBytes,
    testing::Values(
        Escape{"lead byte before a space", "CP932", "\x81\x20", u"\xDC81 "},
        Escape{"lead byte before an invalid trail", "CP932", "\x82\xA0\x81\x7F\x82\xA2", u"あ\xDC81\x7Fい"},
        Escape{"a byte that leads nothing", "CP932", "\x85\x40", u"\xDC85@"},
        Escape{"lone 80", "CP932", "a\x80" "b", u"a\xDC80" "b"},
        Escape{"lone A0", "CP932", "\xA0", u"\xDCA0"},
        Escape{"FD FE FF", "CP932", "\xFD\xFE\xFF", u"\xDCFD\xDCFE\xDCFF"},
        Escape{"lead byte cut off by the end", "CP932", "\x83\x5C\x83", u"ソ\xDC83"},
        Escape{"among good characters", "CP932", "\x95\x5C\x80\x83\x5C", u"表\xDC80ソ"},
        Escape{"UTF-8: valid", "UTF-8", "\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", u"éあ😀"},
        Escape{"UTF-8: stray FF", "UTF-8", "a\xFF" "b", u"a\xDCFF" "b"},
        Escape{"UTF-8: cut off at the end", "UTF-8", "\xE3\x81", u"\xDCE3\xDC81"},
        Escape{"UTF-8: overlong slash", "UTF-8", "\xC0\xAF", u"\xDCC0\xDCAF"},
        Escape{"UTF-8: an encoded surrogate", "UTF-8", "\xED\xB3\xBF", u"\xDCED\xDCB3\xDCBF"},
        Escape{"UTF-8: past U+10FFFF", "UTF-8", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        Escape{"EUC-JP through the host", "EUC-JP", "\xA4\xA2\xFF" "a", u"あ\xDCFF" "a"},
        Escape{"stateful ISO-2022-JP", "ISO-2022-JP", "\x1B$B$\"\x1B(Bx\xFF", u"あx\xDCFF"},
        Escape{"unknown charset reads as ASCII", "NO-SUCH-CHARSET", "a\x90", u"a\xDC90"}));

struct Unencodable {
    const char* what;
    const char* charset;
    std::u16string text;
};

class Refused : public testing::TestWithParam<Unencodable> {};

// A character the charset cannot hold is refused, never replaced, and the output is
// left exactly as it was.
TEST_P(Refused, LeavesTheOutputAsItWas) {
    const Unencodable& u = GetParam();
    std::string out = "kept";
    EXPECT_FALSE(encode(u.text, u.charset, out)) << u.what;
    EXPECT_EQ(out, "kept") << u.what;
}

INSTANTIATE_TEST_SUITE_P(
    Codec, Refused,
    testing::Values(Unencodable{"emoji (a surrogate pair)", "CP932", u"ok \U0001F600"},
                    Unencodable{"broken bar", "CP932", u"\u00A6"},
                    Unencodable{"a long text failing at its end", "CP932", std::u16string(100000, u'表') + u"\u00A6"},
                    Unencodable{"high surrogate at the end", "CP932", u"ab\xD800"},
                    Unencodable{"high surrogate before a letter", "CP932", u"a\xD800" "b"},
                    Unencodable{"low surrogate that carries no byte", "CP932", u"a\xDC41"},
                    Unencodable{"just below the carried bytes", "CP932", u"\xDC7F"},
                    Unencodable{"UTF-8: high surrogate at the end", "UTF-8", u"ab\xD800"},
                    Unencodable{"UTF-8: high surrogate before a letter", "UTF-8", u"a\xD800" "b"},
                    Unencodable{"UTF-8: low surrogate that carries no byte", "UTF-8", u"a\xDC41"},
                    Unencodable{"unknown charset: a Japanese letter", "NO-SUCH-CHARSET", u"aあ"}));

struct Pair {
    std::string bytes;   // as the file holds it
    std::u16string shown;
    std::string usual;   // what new text with that character is written as
};

class DuplicatePair : public testing::TestWithParam<Pair> {};

// The editor shows the character, and the decode tells where it had a duplicate code (the
// core writes it back); new text gets the usual code, the one Windows writes too.
TEST_P(DuplicatePair, ShowsTheCharacterAndReportsItsCode) {
    const Pair& p = GetParam();
    for (bool in_place : {false, true}) {
        std::vector<text::DuplicateCodeAt> met;
        const std::string bytes = "a" + p.bytes;
        const std::u16string shown =
            in_place ? decode(text::FileBytes::of(bytes), "CP932", &met) : decode(bytes, "CP932", &met);
        EXPECT_EQ(shown, u"a" + p.shown);
        ASSERT_EQ(met.size(), 1u);
        EXPECT_EQ(met[0].at, 1u);
        EXPECT_EQ(met[0].code, (static_cast<unsigned char>(p.bytes[0]) << 8) | static_cast<unsigned char>(p.bytes[1]));
    }
    std::string fresh;
    ASSERT_TRUE(encode(p.shown, "CP932", fresh));
    EXPECT_EQ(fresh, p.usual);
    EXPECT_EQ(decode(p.usual, "CP932"), p.shown);
}

// A few from each block: 87 90-92, 87 95-97, 87 9A-9C, ED 40-EE FC, FA 4A-54, FA 58-5B.
INSTANTIATE_TEST_SUITE_P(
    Codec, DuplicatePair,
    testing::Values(Pair{"\x87\x90", u"≒", "\x81\xE0"}, Pair{"\x87\x92", u"∫", "\x81\xE7"},
                    Pair{"\x87\x95", u"√", "\x81\xE3"}, Pair{"\x87\x97", u"∠", "\x81\xDA"},
                    Pair{"\x87\x9A", u"∵", "\x81\xE6"}, Pair{"\x87\x9C", u"∪", "\x81\xBE"},
                    Pair{"\xED\x40", u"纊", "\xFA\x5C"}, Pair{"\xED\x9C", u"弴", "\xFA\xB8"},
                    Pair{"\xEE\xEC", u"黑", "\xFC\x4B"}, Pair{"\xEE\xEF", u"ⅰ", "\xFA\x40"},
                    Pair{"\xEE\xF9", u"￢", "\x81\xCA"}, Pair{"\xEE\xFC", u"＂", "\xFA\x57"},
                    Pair{"\xFA\x4A", u"Ⅰ", "\x87\x54"}, Pair{"\xFA\x54", u"￢", "\x81\xCA"},
                    Pair{"\xFA\x58", u"㈱", "\x87\x8A"}, Pair{"\xFA\x5B", u"∵", "\x81\xE6"}));

// A file of usual codes reports nothing: the common case costs nothing.
TEST(Codec, UsualCodesReportNoDuplicate) {
    std::vector<text::DuplicateCodeAt> met;
    decode("\x81\xE6\xFA\x5C\x87\x54 \x83\x5C", "CP932", &met);
    EXPECT_TRUE(met.empty());
    decode("// \xED\x40\r\n\x87\x9A\x81\xE6\xFA\x5B\xFF\x87\x90", "CP932", &met);
    ASSERT_EQ(met.size(), 4u);
    EXPECT_EQ(met[0].at, 3u);
    EXPECT_EQ(met[3].code, 0x8790);
}

// The table is iconv's own, code by code: every one- and two-byte code decodes alone to
// iconv's character (or, where iconv has none, is carried as its bytes); every character
// of the Basic Multilingual Plane encodes to iconv's code, or is refused where iconv has
// none or would write another character's; the duplicate codes are those iconv does not
// give back.
TEST(Codec, Cp932TableIsWhatIconvDoesOnEveryCode) {
    std::size_t characters = 0, duplicates = 0;
    for (unsigned code = 0; code < 0x10000; ++code) {
        const bool pair = code >= 0x100;
        if (pair && (code >> 8) < 0x81) continue;
        const std::string bytes = pair ? std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}
                                       : std::string(1, static_cast<char>(code));
        const std::optional<std::u16string> expected = reference::decode(bytes, "CP932");
        const std::u16string text = decode(bytes, "CP932");
        if (!expected) {
            // Where iconv reads no character, each byte is read on its own, or carried.
            std::u16string alone;
            for (const char b : bytes) {
                const auto one = reference::decode(std::string(1, b), "CP932");
                alone += one ? *one : std::u16string(1, text::escaped_bytes::escape(static_cast<unsigned char>(b)));
            }
            ASSERT_EQ(text, alone) << std::hex << code;
            continue;
        }
        ASSERT_EQ(text, *expected) << std::hex << code;
        if (expected->size() != 1) continue;  // two one-byte codes
        ++characters;
        const std::optional<std::string> back = reference::encode(*expected, "CP932");
        ASSERT_TRUE(back) << std::hex << code;
        const text::DuplicateCode* duplicate = text::duplicate_code(static_cast<std::uint16_t>(code));
        if (*back == bytes) {
            EXPECT_EQ(duplicate, nullptr) << std::hex << code;
            continue;
        }
        ++duplicates;
        ASSERT_NE(duplicate, nullptr) << std::hex << code;
        EXPECT_EQ(duplicate->character, (*expected)[0]) << std::hex << code;
        EXPECT_EQ(duplicate->usual, back->size() == 1 ? static_cast<unsigned char>((*back)[0])
                                                      : static_cast<unsigned char>((*back)[0]) << 8 |
                                                            static_cast<unsigned char>((*back)[1]));
    }
    EXPECT_EQ(duplicates, text::duplicate_codes().size());
    EXPECT_GT(characters, 7000u);

    std::size_t encodable = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::u16string one(1, static_cast<char16_t>(c));
        std::optional<std::string> expected = reference::encode(one, "CP932");
        // Iconv writes a few characters as another one's code: those are refused.
        if (expected && reference::decode(*expected, "CP932") != one) expected.reset();
        std::string out;
        const bool ok = encode(one, "CP932", out);
        ASSERT_EQ(ok, expected.has_value()) << "U+" << std::hex << static_cast<int>(c);
        if (ok) {
            ASSERT_EQ(out, *expected) << "U+" << std::hex << static_cast<int>(c);
        }
        encodable += ok;
    }
    EXPECT_GT(encodable, 7000u);
}

using mavo_test::decode_by_the_host;

// The same on whole texts: random bytes, lead bytes and trail bytes thrown together, and
// random characters, some without a code.
TEST(Codec, AgreesWithIconvOnRandomText) {
    std::mt19937 random(932);
    const std::string pool = "\x81\x82\x83\x88\x95\xE0\xEF\xF0\xFD\x40\x5C\x7F\x80\xA0\xB1\xDF\xFF\r\na \xC3\xE3\xF0";
    for (const char* charset : {"CP932", "UTF-8"}) {
        for (int round = 0; round < 50; ++round) {
            std::string bytes;
            while (bytes.size() < 2000)
                bytes += random() % 2 ? pool[random() % pool.size()] : static_cast<char>(random() % 256);
            const std::u16string text = decode(bytes, charset);
            ASSERT_EQ(text, decode_by_the_host(bytes, charset)) << charset << " round " << round;
            std::string back;
            if (std::string(charset) == "CP932") {
                // Duplicate codes come back as the usual ones: not to be expected here.
                std::vector<text::DuplicateCodeAt> met;
                decode(bytes, charset, &met);
                if (!met.empty()) continue;
            }
            ASSERT_TRUE(encode(text, charset, back));
            ASSERT_EQ(back, bytes) << charset << " round " << round;
        }
    }
}

// Long text, each kind of character across every place the eight-byte steps over ASCII
// could end.
TEST(Codec, LargeUtf8TextRoundTripsWhole) {
    std::u16string line = u"// 日本語のコメント、表とソ ﾊﾝｶｸ 😀 é\r\n";
    std::u16string text;
    while (text.size() < 300000) text += line;
    text += u"\xDCFF\r\n";  // a stray byte, kept as it is
    std::string bytes;
    ASSERT_TRUE(encode(text, "UTF-8", bytes));
    for (std::size_t shift = 0; shift < 8; ++shift) {
        const std::string shifted = std::string(shift, 'x') + bytes;
        const std::u16string read = decode(text::FileBytes::of(shifted), "UTF-8");
        ASSERT_EQ(read, std::u16string(shift, u'x') + text) << shift;
        std::string back;
        ASSERT_TRUE(encode(read, "UTF-8", back));
        EXPECT_TRUE(back == shifted) << shift;
    }
}

// The text written over its own bytes, sixteen ASCII bytes a step: an ASCII run of every
// length up to past two steps, before and after a character of every length, at the end
// of the bytes too (where the room is just the bytes, the steps must not overrun what is
// still to be read).
TEST(Codec, AsciiRunsOfEveryLengthDecodeInPlace) {
    const std::tuple<const char*, std::u16string> cases[] = {
        {"CP932", u"表"}, {"CP932", u"ｶ"}, {"CP932", u"\xDC80"}, {"UTF-8", u"é"}, {"UTF-8", u"表"},
        {"UTF-8", u"\U0001F600"}, {"UTF-8", u"\xDCFF"}, {"UTF-8", u"\uFFFD"}};
    for (const auto& [charset, middle] : cases) {
        for (std::size_t before = 0; before <= 40; ++before) {
            for (std::size_t after : {0, 1, 15, 16, 17, 33}) {
                std::u16string text;
                for (std::size_t i = 0; i < before; ++i) text += static_cast<char16_t>(u'a' + i % 26);
                text += middle;
                for (std::size_t i = 0; i < after; ++i) text += static_cast<char16_t>(u'0' + i % 10);
                std::string bytes;
                ASSERT_TRUE(encode(text, charset, bytes)) << charset;
                ASSERT_EQ(decode(text::FileBytes::of(bytes), charset), text) << charset << " " << before << " " << after;
                ASSERT_EQ(decode(bytes, charset), text) << charset << " " << before << " " << after;
            }
        }
    }
}

TEST(Codec, HostsOutputGrowsPastItsFirstGuess) {
    // TSCII gives four UTF-16 units for the byte 82. (glibc's TSCII reorders a few units
    // where its output buffer fills, whoever calls it, so only the count and the start
    // are checked: every unit arrives.)
    const std::u16string decoded = decode(std::string(1000, '\x82'), "TSCII");
    EXPECT_EQ(decoded.size(), 4000u);
    EXPECT_EQ(decoded.substr(0, 8), u"\u0BB8\u0BCD\u0BB0\u0BC0\u0BB8\u0BCD\u0BB0\u0BC0");
    // EUC-JP takes three bytes for a JIS X 0212 kanji where two a unit is the first guess.
    std::string out = "head:";
    ASSERT_TRUE(encode(std::u16string(1000, u'丂'), "EUC-JP", out));
    EXPECT_EQ(out.size(), 5u + 3000u);
    EXPECT_EQ(decode(out.substr(5), "EUC-JP"), std::u16string(1000, u'丂'));
}

TEST(Codec, EncodeAppendsToWhatIsThere) {
    for (const char* charset : {"CP932", "UTF-8", "EUC-JP"}) {
        std::string out = "\x83\x5C";
        ASSERT_TRUE(encode(u"ab\xDCFF", charset, out)) << charset;
        EXPECT_EQ(out, "\x83\x5C" "ab\xFF") << charset;
    }
}

// A character that would come back as another one is refused, as Windows refuses a best
// fit: never written as another character's code.
TEST(Codec, OneWayMappingsAreRefused) {
    const std::u16string one_way[] = {u"\u00A5", u"\u203E", u"\u2014", u"\u2016", u"\u2212",
                                      u"\u301C", u"\u00A2", u"\u00A3", u"\u00AC"};
    for (const char* charset : {"CP932", "EUC-JP"}) {
        for (const std::u16string& c : one_way) {
            std::string out = "kept";
            // Either refused, or it reads back as itself (EUC-JP holds ¢ £ ¬ ‖ − 〜).
            if (encode(u"a" + c, charset, out)) {
                EXPECT_EQ(decode(out.substr(4), charset), u"a" + c) << charset << " U+" << std::hex << int(c[0]);
            } else {
                EXPECT_EQ(out, "kept") << charset;
            }
        }
        std::string out;
        EXPECT_FALSE(encode(u"puts(\"\u00A5n\");", charset, out)) << charset;
        EXPECT_FALSE(encode(u"\u203E", charset, out)) << charset;
    }
    // Code page 932 holds none of them exactly.
    for (const std::u16string& c : one_way) {
        std::string out;
        EXPECT_FALSE(encode(c, "CP932", out)) << std::hex << int(c[0]);
    }
}

// A carried byte that would make a character with its neighbour does not come back as
// itself once written: refused, with the output untouched. Apart, each comes back.
TEST(Codec, CarriedBytesThatWouldJoinANeighbourAreRefused) {
    struct Case {
        const char* charset;
        std::u16string joined;  // would read back as another text
        std::u16string apart;   // the same units where they cannot join
    };
    const Case cases[] = {
        {"CP932", u"\xDC81@", u"@\xDC81"},                 // 81 40 is U+3000
        {"CP932", u"\xDC83\\", u"\\\xDC83"},               // 83 5C is ソ
        {"UTF-8", u"\xDCC3\xDCA9", u"\xDCA9\xDCC3"},       // C3 A9 is é
        {"EUC-JP", u"\xDCA4\xDCA2", u"\xDCA2 \xDCA4"},     // A4 A2 is あ
    };
    for (const Case& c : cases) {
        std::string out = "kept";
        EXPECT_FALSE(encode(c.joined, c.charset, out)) << c.charset;
        EXPECT_EQ(out, "kept") << c.charset;
        out.clear();
        ASSERT_TRUE(encode(c.apart, c.charset, out)) << c.charset;
        EXPECT_EQ(decode(out, c.charset), c.apart) << c.charset;
    }
}

// Kept codes are written where they were; should they not read back so, the text gets the
// usual codes instead.
TEST(Codec, EncodeKeepingWritesTheCodesItIsGiven) {
    std::string out = "x";
    const std::vector<text::DuplicateCodeAt> kept = {{1, 0x879A}, {3, 0xED40}};
    ASSERT_TRUE(text::encode_keeping(u"a∵b纊", kept, "CP932", out));
    EXPECT_EQ(out, "xa\x87\x9A" "b\xED\x40");
    // A carried 82 before the kept ED 40 would read back as 82 ED, another character; before
    // the usual FA 5C it cannot join: the usual codes.
    out = "x";
    ASSERT_TRUE(text::encode_keeping(u"\xDC82纊", {{{1, 0xED40}}}, "CP932", out));
    EXPECT_EQ(out, "x\x82\xFA\x5C");
    out = "x";
    EXPECT_FALSE(text::encode_keeping(u"∵¥", {{{0, 0x879A}}}, "CP932", out));
    EXPECT_EQ(out, "x");
}

TEST(Codec, CharsetNamesAreTheHostsWithoutRegardToCase) {
    const std::tuple<const char*, text::Charset> names[] = {
        {"UTF-8", text::Charset::utf8},   {"utf8", text::Charset::utf8},    {"Utf-8", text::Charset::utf8},
        {"CP932", text::Charset::cp932},  {"cp932", text::Charset::cp932},  {"WINDOWS-31J", text::Charset::cp932},
        {"EUC-JP", text::Charset::other}, {"SHIFT_JIS", text::Charset::other}, {"", text::Charset::other},
    };
    for (const auto& [name, set] : names) EXPECT_EQ(text::charset_named(name), set) << name;
}

// ---- Where a text first holds what a character set cannot hold

struct UnencodableCase {
    const char* what;
    std::u16string text;
    const char* charset;
    std::size_t line, column;
    char32_t character;
    bool alone;
};

void PrintTo(const UnencodableCase& c, std::ostream* os) { *os << c.what; }

class FirstUnencodable : public testing::TestWithParam<UnencodableCase> {};

TEST_P(FirstUnencodable, IsFoundByLineAndColumn) {
    const UnencodableCase& c = GetParam();
    std::string out;
    ASSERT_FALSE(encode(c.text, c.charset, out)) << "the text must be one encode refuses";
    const std::optional<text::Unencodable> found = text::first_unencodable(c.text, c.charset);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->line, c.line);
    EXPECT_EQ(found->column, c.column);
    EXPECT_EQ(static_cast<std::uint32_t>(found->character), static_cast<std::uint32_t>(c.character));
    EXPECT_EQ(found->alone, c.alone);
}

INSTANTIATE_TEST_SUITE_P(
    Codec, FirstUnencodable,
    testing::Values(
        UnencodableCase{"yen in Shift_JIS", u"int a;\r\nputs(\"\u00A5n\");\r\n", "CP932", 2, 7, 0xA5, true},
        UnencodableCase{"the first of two", u"\u00A5\u00A5", "CP932", 1, 1, 0xA5, true},
        UnencodableCase{"beyond U+FFFF", u"ab\r\nc\U0001F600d", "CP932", 2, 2, 0x1F600, true},
        // A surrogate pair is one character: the column after it is the next.
        UnencodableCase{"after a pair", u"\U0001F600\xD800", "UTF-8", 1, 2, 0xD800, true},
        UnencodableCase{"on the last line, no line end", u"a\r\nb\r\n\u00A5", "CP932", 3, 1, 0xA5, true},
        // Lines end at CR LF, CR or LF, each one line end.
        UnencodableCase{"CR, LF and CR LF", u"a\rb\nc\r\nd\u00A5", "CP932", 4, 2, 0xA5, true},
        UnencodableCase{"CR then CR LF", u"\r\r\n\u00A5", "CP932", 3, 1, 0xA5, true},
        UnencodableCase{"LF then CR", u"\n\r\u00A5", "CP932", 3, 1, 0xA5, true},
        UnencodableCase{"EUC-JP lacks the NEC specials", u"// \u2460", "EUC-JP", 1, 4, 0x2460, true},
        // Each character has a code, but a byte carried before it (one that did not decode)
        // would join it into another character: 83 5C is ソ, 81 40 an ideographic space.
        UnencodableCase{"a carried byte joins a backslash", u"x\xDC83\\", "CP932", 1, 3, u'\\', false},
        UnencodableCase{"a carried byte joins @", u"ok\r\n\xDC81@", "CP932", 2, 2, u'@', false},
        UnencodableCase{"two carried bytes join in UTF-8", u"caf\xDCC3\xDCA9", "UTF-8", 1, 5, 0xDCA9, false}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// ---- Every character a character set cannot hold, in one pass

struct UnencodablesCase {
    const char* what;
    std::u16string text;
    const char* charset;
    std::size_t count, alone;
    std::vector<std::tuple<std::size_t, std::size_t, char32_t, bool>> first;  // line, column, character, alone
};

void PrintTo(const UnencodablesCase& c, std::ostream* os) { *os << c.what; }

class AllUnencodable : public testing::TestWithParam<UnencodablesCase> {};

TEST_P(AllUnencodable, AreCountedAndTheFirstFiveNamed) {
    const UnencodablesCase& c = GetParam();
    std::string out;
    ASSERT_FALSE(encode(c.text, c.charset, out)) << "the text must be one encode refuses";
    const text::Unencodables found = text::unencodables(c.text, c.charset, 5);
    EXPECT_EQ(found.count, c.count);
    EXPECT_EQ(found.alone, c.alone);
    ASSERT_EQ(found.first.size(), c.first.size());
    for (std::size_t i = 0; i < c.first.size(); ++i) {
        const auto& [line, column, character, alone] = c.first[i];
        EXPECT_EQ(found.first[i].line, line) << i;
        EXPECT_EQ(found.first[i].column, column) << i;
        EXPECT_EQ(static_cast<std::uint32_t>(found.first[i].character), static_cast<std::uint32_t>(character)) << i;
        EXPECT_EQ(found.first[i].alone, alone) << i;
    }
    // Taking out every character named (when all are) leaves a text that encodes.
    if (found.count == found.first.size()) {
        std::u16string rest;
        std::size_t line = 1, column = 0, next = 0;
        for (std::size_t i = 0; i < c.text.size(); ++i) {
            const char16_t unit = c.text[i];
            const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < c.text.size() && c.text[i + 1] >= 0xDC00 &&
                              c.text[i + 1] <= 0xDFFF;
            if (unit == u'\n' || (unit == u'\r' && (i + 1 == c.text.size() || c.text[i + 1] != u'\n'))) {
                rest += c.text.substr(i, 1);
                ++line, column = 0;
                continue;
            }
            ++column;
            const bool named = next < found.first.size() && found.first[next].line == line &&
                               found.first[next].column == column;
            if (named) ++next;
            else rest += c.text.substr(i, pair ? 2 : 1);
            if (pair) ++i;
        }
        out.clear();
        EXPECT_TRUE(encode(rest, c.charset, out)) << "what is left must encode";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codec, AllUnencodable,
    testing::Values(
        // What a user pasted into a Shift_JIS file: seven characters, five named.
        UnencodablesCase{"pasted into Shift_JIS", u"int a;\r\n€ 한국어 ✓ café 𠮷\r\n", "CP932", 7, 7,
                         {{2, 1, 0x20AC, true}, {2, 3, 0xD55C, true}, {2, 4, 0xAD6D, true}, {2, 5, 0xC5B4, true},
                          {2, 7, 0x2713, true}}},
        UnencodablesCase{"on lines of every end", u"¥\r¥\n¥\r\n\r\n¥", "CP932", 4, 4,
                         {{1, 1, 0xA5, true}, {2, 1, 0xA5, true}, {3, 1, 0xA5, true}, {5, 1, 0xA5, true}}},
        // 83 5C is ソ and 81 40 an ideographic space: the backslash and the @ join the byte
        // carried before them; the ¥ between them has no code.
        UnencodablesCase{"carried bytes that join, and one without a code", u"x\xDC83\\ ¥\r\n\xDC81@", "CP932", 3, 1,
                         {{1, 3, u'\\', false}, {1, 5, 0xA5, true}, {2, 2, u'@', false}}},
        // The 83 carried joins each backslash after it, the first being left out.
        UnencodablesCase{"a carried byte joins each character after it", u"\xDC83\\\\", "CP932", 2, 0,
                         {{1, 2, u'\\', false}, {1, 3, u'\\', false}}},
        // D4 alone is ﾔ: carried as itself it would come back as that character.
        UnencodablesCase{"an escaped byte that reads as a character", u"a\xDCD4" u"b", "CP932", 1, 1,
                         {{1, 2, 0xDCD4, true}}},
        UnencodablesCase{"lone surrogates in UTF-8", u"a\xD800" u"b\U0001F600\xDC20\xDCE9", "UTF-8", 2, 2,
                         {{1, 2, 0xD800, true}, {1, 5, 0xDC20, true}}},
        // E3 81 82 is あ: the third carried byte completes it.
        UnencodablesCase{"three carried bytes join in UTF-8", u"\xDCE3\xDC81\xDC82 \xDCE3\xDC81", "UTF-8", 1, 0,
                         {{1, 3, 0xDC82, false}}},
        // Through the host's converter: EUC-JP has no ①, and glibc writes ¥ as a backslash.
        UnencodablesCase{"EUC-JP", u"// ①\r\n表 ¥ 表", "EUC-JP", 2, 2, {{1, 4, 0x2460, true}, {2, 3, 0xA5, true}}}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A large text with many: all counted, the first five named, each at its place.
TEST(Codec, UnencodablesOfALargeTextAreAllCounted) {
    std::u16string text;
    for (int i = 0; i < 20000; ++i) text += i % 10 == 9 ? u"// 表 € 表\r\n" : u"int x; // 表示する\r\n";
    const text::Unencodables found = text::unencodables(text, "CP932", 5);
    EXPECT_EQ(found.count, 2000u);
    ASSERT_EQ(found.first.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(found.first[i].line, 10 * i + 10);
        EXPECT_EQ(found.first[i].column, 6u);
        EXPECT_EQ(static_cast<std::uint32_t>(found.first[i].character), 0x20ACu);
    }
    EXPECT_EQ(text::unencodables(text, "CP932", 0).count, 2000u);
    EXPECT_TRUE(text::unencodables(text, "CP932", 0).first.empty());
}

TEST(Codec, FirstUnencodableOfATextThatEncodesIsNothing) {
    for (const char* charset : {"CP932", "UTF-8", "EUC-JP"}) {
        EXPECT_FALSE(text::first_unencodable(u"int main() {}\r\n// \u3042\xDCFF\r\n", charset)) << charset;
        EXPECT_FALSE(text::first_unencodable(u"", charset)) << charset;
        EXPECT_EQ(text::unencodables(u"int main() {}\r\n// \u3042\xDCFF\r\n", charset, 5).count, 0u) << charset;
    }
}

}  // namespace

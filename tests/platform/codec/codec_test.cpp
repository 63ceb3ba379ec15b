// The iconv codec: exact code page 932 bytes both ways, and nothing lost or replaced.
#include <gtest/gtest.h>
#include <random>
#include <tuple>
#include <vector>

#include "platform/cp932/duplicates.h"
#include "platform/iconv/codec.h"
#include "platform/iconv/codec_testing.h"
#include "tests/support/posix/support.h"

namespace {

using platform::codec::decode;
using platform::codec::encode;

struct Mapping {
    const char* what;
    std::string bytes;
    std::u16string text;
};

class Cp932Mapping : public testing::TestWithParam<Mapping> {};

TEST_P(Cp932Mapping, DecodesAndEncodesExactly) {
    const Mapping& m = GetParam();
    EXPECT_EQ(decode(m.bytes, "CP932"), m.text) << m.what;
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
// written back byte for byte.
TEST_P(CarriedBytes, RoundTripByteForByte) {
    const Escape& e = GetParam();
    const std::u16string text = decode(e.bytes, e.charset);
    EXPECT_EQ(text, e.text) << e.what;
    std::string out;
    ASSERT_TRUE(encode(text, e.charset, out)) << e.what;
    EXPECT_EQ(out, e.bytes) << e.what;
}

INSTANTIATE_TEST_SUITE_P(
    Codec, CarriedBytes,
    testing::Values(
        Escape{"lead byte before a space", "CP932", "\x81\x20", u"\xDC81 "},
        Escape{"lone 80", "CP932", "a\x80" "b", u"a\xDC80" "b"},
        Escape{"lone A0", "CP932", "\xA0", u"\xDCA0"},
        Escape{"FD FE FF", "CP932", "\xFD\xFE\xFF", u"\xDCFD\xDCFE\xDCFF"},
        Escape{"lead byte cut off by the end", "CP932", "\x83\x5C\x83", u"ソ\xDC83"},
        Escape{"among good characters", "CP932", "\x95\x5C\x80\x83\x5C", u"表\xDC80ソ"},
        Escape{"UTF-8: valid", "UTF-8", "\xC3\xA9\xE3\x81\x82", u"éあ"},
        Escape{"UTF-8: stray FF", "UTF-8", "a\xFF" "b", u"a\xDCFF" "b"},
        Escape{"UTF-8: cut off at the end", "UTF-8", "\xE3\x81", u"\xDCE3\xDC81"},
        Escape{"UTF-8: overlong slash", "UTF-8", "\xC0\xAF", u"\xDCC0\xDCAF"},
        Escape{"UTF-8: an encoded surrogate", "UTF-8", "\xED\xB3\xBF", u"\xDCED\xDCB3\xDCBF"},
        Escape{"stateful ISO-2022-JP", "ISO-2022-JP", "\x1B$B$\"\x1B(Bx\xFF", u"あx\xDCFF"},
        Escape{"unknown charset reads as ASCII", "NO-SUCH-CHARSET", "a\x90", u"a\xDC90"}));

struct Unencodable {
    const char* what;
    std::u16string text;
};

class Refused : public testing::TestWithParam<Unencodable> {};

// A character the code page cannot hold is refused, never replaced, and the output is
// left exactly as it was.
TEST_P(Refused, LeavesTheOutputAsItWas) {
    std::string out = "kept";
    EXPECT_FALSE(encode(GetParam().text, "CP932", out)) << GetParam().what;
    EXPECT_EQ(out, "kept") << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Codec, Refused,
    testing::Values(Unencodable{"emoji (a surrogate pair)", u"ok \U0001F600"},
                    Unencodable{"broken bar", u"\u00A6"},
                    Unencodable{"a long text failing at its end", std::u16string(100000, u'表') + u"\u00A6"},
                    Unencodable{"high surrogate at the end", u"ab\xD800"},
                    Unencodable{"high surrogate before a letter", u"a\xD800" "b"},
                    Unencodable{"low surrogate that carries no byte", u"a\xDC41"},
                    Unencodable{"just below the carried bytes", u"\xDC7F"}));

// Code page 932 has a few characters twice (NEC row 13, the NEC-selected and the IBM
// extensions). They read as their character and are written in the one form Windows
// writes too: the text is the same, the bytes are the usual ones.
TEST(Codec, DuplicateCodesAreWrittenInTheirUsualForm) {
    const std::tuple<std::string, std::u16string, std::string> cases[] = {
        {"\x87\x90", u"\u2252", "\x81\xE0"},  // ≒, NEC row 13 -> JIS
        {"\xFA\x54", u"\uFFE2", "\x81\xCA"},  // ¬, IBM -> JIS
        {"\xFA\x4A", u"\u2160", "\x87\x54"},  // Ⅰ, IBM -> NEC row 13
        {"\xEE\xEF", u"\u2170", "\xFA\x40"},  // ⅰ, NEC-selected -> IBM
        {"\xED\x40", u"\u7E8A", "\xFA\x5C"},  // 纊, NEC-selected -> IBM
    };
    for (const auto& [read, text, written] : cases) {
        EXPECT_EQ(decode(read, "CP932"), text);
        std::string out;
        ASSERT_TRUE(encode(text, "CP932", out));
        EXPECT_EQ(out, written);
        EXPECT_EQ(decode(written, "CP932"), text);
    }
}

TEST(Codec, GrowsPastItsFirstGuess) {
    // TSCII gives four UTF-16 units for the byte 82. (glibc's TSCII reorders a few units
    // where its output buffer fills, whoever calls it, so only the count and the start
    // are checked: every unit arrives.)
    const std::u16string decoded = decode(std::string(1000, '\x82'), "TSCII");
    EXPECT_EQ(decoded.size(), 4000u);
    EXPECT_EQ(decoded.substr(0, 8), u"\u0BB8\u0BCD\u0BB0\u0BC0\u0BB8\u0BCD\u0BB0\u0BC0");

    // UTF-8 takes three bytes a unit where the first guess allows two.

    std::string out = "head:";
    ASSERT_TRUE(encode(std::u16string(1000, u'あ'), "UTF-8", out));
    std::string three_each = "head:";
    for (int i = 0; i < 1000; ++i) three_each += "\xE3\x81\x82";
    EXPECT_EQ(out, three_each);
}

TEST(Codec, EncodeAppendsToWhatIsThere) {
    std::string out = "\x83\x5C";
    ASSERT_TRUE(encode(u"表\xDCFF", "CP932", out));
    EXPECT_EQ(out, "\x83\x5C\x95\x5C\xFF");
}

TEST(Codec, LocaleCharsetFollowsTheEnvironment) {
    mavo_test::TempFolder locales;
    const bool have_eucjp = mavo_test::build_eucjp_locale(locales.path());
    mavo_test::ScopedEnv locpath("LOCPATH", locales.path().c_str());
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"C.UTF-8", nullptr, nullptr, "UTF-8"},
        {"ja_JP.EUC-JP", nullptr, nullptr, "EUC-JP"},
        {nullptr, "ja_JP.EUC-JP", "C.UTF-8", "EUC-JP"},
        {nullptr, nullptr, "ja_JP.EUC-JP", "EUC-JP"},
        {"C", nullptr, nullptr, "UTF-8"},  // plain ASCII would refuse all Japanese
        {"POSIX", nullptr, nullptr, "UTF-8"},
        {"xx_YY.NOT-INSTALLED", nullptr, nullptr, "UTF-8"},
    };
    for (const Case& c : cases) {
        if (!have_eucjp && std::string(c.expected) == "EUC-JP") continue;
        mavo_test::ScopedEnv all("LC_ALL", c.lc_all), ctype("LC_CTYPE", c.lc_ctype), lang("LANG", c.lang);
        EXPECT_EQ(platform::codec::locale_charset(), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
    if (!have_eucjp) GTEST_SKIP() << "localedef or the ja_JP sources are missing: EUC-JP rows not run";
}

}  // namespace

namespace {

// Code page 932 runs through tables read from iconv; they must agree with iconv itself
// on every code, whatever surrounds it.
TEST(Codec, Cp932TablesAgreeWithIconvOnEveryCode) {
    ASSERT_TRUE(platform::codec::uses_cp932_tables());
    std::string bytes;
    for (int lead = 0; lead < 256; ++lead) {
        for (int trail = 0; trail < 256; ++trail) {
            bytes += static_cast<char>(lead);
            bytes += static_cast<char>(trail);
            bytes += '\n';  // so every pair starts afresh, and a lone lead meets a newline
        }
    }
    bytes += '\x81';  // a lead cut off by the end
    EXPECT_TRUE(decode(bytes, "CP932") == platform::codec::decode_with_iconv(bytes, "CP932"));

    std::u16string every;
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c < 0xD800 || c > 0xDFFF) every += static_cast<char16_t>(c);
    }
    // Character by character, as the tables hold them: one result for each.
    std::size_t encodable = 0;
    for (char16_t c : every) {
        std::string fast, slow;
        const bool fast_ok = encode(std::u16string(1, c), "CP932", fast);
        const bool slow_ok = platform::codec::encode_with_iconv(std::u16string(1, c), "CP932", slow);
        ASSERT_EQ(fast_ok, slow_ok) << "U+" << std::hex << static_cast<int>(c);
        ASSERT_EQ(fast, slow) << "U+" << std::hex << static_cast<int>(c);
        encodable += fast_ok;
    }
    EXPECT_GT(encodable, 7000u);  // the JIS rows, NEC and IBM extensions, and more
}

// The same on whole texts: random bytes, lead bytes and trail bytes thrown together, and
// random characters, some without a code in 932.
TEST(Codec, Cp932TablesAgreeWithIconvOnRandomText) {
    std::mt19937 random(932);
    const std::string pool = "\x81\x82\x83\x88\x95\xE0\xEF\xF0\xFD\x40\x5C\x7F\x80\xA0\xB1\xDF\xFF\r\na ";
    // The rows holding duplicate codes (see below) stay out, so every byte must come back.
    const std::string duplicate_rows = "\x87\xED\xEE\xFA\xFB\xFC";
    for (int round = 0; round < 50; ++round) {
        std::string bytes;
        while (bytes.size() < 2000) {
            const char b = random() % 2 ? pool[random() % pool.size()] : static_cast<char>(random() % 256);
            if (duplicate_rows.find(b) == std::string::npos) bytes += b;
        }
        const std::u16string text = decode(bytes, "CP932");
        ASSERT_EQ(text, platform::codec::decode_with_iconv(bytes, "CP932")) << "round " << round;
        std::string back;
        ASSERT_TRUE(encode(text, "CP932", back));
        ASSERT_EQ(back, bytes) << "round " << round;

        std::u16string mixed;
        for (int i = 0; i < 200; ++i) mixed += static_cast<char16_t>(random() % 0x10000);
        std::string fast = "x", slow = "x";
        const bool fast_ok = encode(mixed, "CP932", fast);
        ASSERT_EQ(fast_ok, platform::codec::encode_with_iconv(mixed, "CP932", slow)) << "round " << round;
        ASSERT_EQ(fast, slow) << "round " << round;
    }
}

}  // namespace

namespace duplicate_forms {

struct Pair {
    std::string bytes;   // as the file holds it
    std::u16string shown;
    std::string usual;   // what new text with that character is written as
};

class DuplicatePair : public testing::TestWithParam<Pair> {};

// The editor shows the character, and the decode tells where it had an unusual code (the
// core writes it back); new text gets the usual code.
TEST_P(DuplicatePair, ShowsTheCharacterAndReportsItsCode) {
    const Pair& p = GetParam();
    for (bool in_place : {false, true}) {
        std::vector<platform::UnusualCode> unusual;
        const std::string bytes = "a" + p.bytes;
        const std::u16string shown = in_place ? platform::codec::decode(platform::FileBytes::of(bytes), "CP932", &unusual)
                                              : decode(bytes, "CP932", &unusual);
        EXPECT_EQ(shown, u"a" + p.shown);
        ASSERT_EQ(unusual.size(), 1u);
        EXPECT_EQ(unusual[0].at, 1u);
        EXPECT_EQ(unusual[0].code, (static_cast<unsigned char>(p.bytes[0]) << 8) | static_cast<unsigned char>(p.bytes[1]));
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

// The table is iconv's own: every entry decodes to its character and that character
// encodes to the usual code; every other two-byte code comes back as itself.
TEST(Cp932Duplicates, TableIsWhatIconvDoes) {
    const auto table = platform::cp932::duplicates();
    EXPECT_EQ(table.size(), 398u);
    for (int code = 0x8100; code <= 0xFFFF; ++code) {
        const std::string bytes{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        const std::u16string text = platform::codec::decode_with_iconv(bytes, "CP932");
        if (text.size() != 1 || (text[0] >= 0xDC80 && text[0] <= 0xDCFF)) continue;
        std::string back;
        ASSERT_TRUE(platform::codec::encode_with_iconv(text, "CP932", back)) << std::hex << code;
        const platform::cp932::Duplicate* d = platform::cp932::duplicate_at(static_cast<std::uint16_t>(code));
        if (back == bytes) {
            EXPECT_EQ(d, nullptr) << std::hex << code;
            continue;
        }
        ASSERT_NE(d, nullptr) << std::hex << code;
        EXPECT_EQ(d->character, text[0]) << std::hex << code;
        EXPECT_EQ(d->usual, (static_cast<unsigned char>(back[0]) << 8) | static_cast<unsigned char>(back[1]));
    }
}

// A file of usual codes reports nothing: the common case costs nothing. The general path
// (iconv alone, then a walk) reports what the tables do.
TEST(Cp932Duplicates, UsualCodesReportNothingAndBothPathsAgree) {
    std::vector<platform::UnusualCode> unusual;
    decode("\x81\xE6\xFA\x5C\x87\x54 \x83\x5C", "CP932", &unusual);
    EXPECT_TRUE(unusual.empty());
    const std::string bytes = "// \xED\x40\r\n\x87\x9A\x81\xE6\xFA\x5B\xFF\x87\x90";
    decode(bytes, "CP932", &unusual);
    const std::vector<platform::UnusualCode> walked =
        platform::cp932::unusual_codes(bytes, platform::codec::decode_with_iconv(bytes, "CP932"));
    ASSERT_EQ(unusual.size(), 4u);
    ASSERT_EQ(walked.size(), unusual.size());
    for (std::size_t i = 0; i < unusual.size(); ++i) {
        EXPECT_EQ(walked[i].at, unusual[i].at);
        EXPECT_EQ(walked[i].code, unusual[i].code);
    }
    EXPECT_EQ(unusual[0].at, 3u);
    EXPECT_EQ(unusual[3].code, 0x8790);
}

}  // namespace duplicate_forms

// A character that would come back as another one is refused, as Windows refuses a best
// fit: never written as another character's code.
TEST(Codec, OneWayMappingsAreRefused) {
    const std::u16string one_way[] = {u"\u00A5", u"\u203E", u"\u2014", u"\u2016", u"\u2212",
                                      u"\u301C", u"\u00A2", u"\u00A3", u"\u00AC"};
    // (glibc's SHIFT_JIS reads 5C as U+00A5 and 7E as U+203E: there they are exact.)
    for (const char* charset : {"CP932", "EUC-JP"}) {
        for (const std::u16string& c : one_way) {
            std::string out = "kept";
            const bool fast = encode(u"a" + c, charset, out);
            // Either refused, or it reads back as itself (EUC-JP holds ¢ £ ¬ ‖ − 〜).
            if (fast) {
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

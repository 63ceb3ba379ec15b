// The host converter where iconv is the converter: character sets other than UTF-8 and
// code page 932, strictly, as far as they convert; and the locale's character set.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "text/host_converter.h"
#include "platform/platform.h"
#include "text/host_converter.h"
#include "tests/support/posix/support.h"

namespace {

struct Prefix {
    const char* what;
    const char* charset;
    std::string bytes;
    std::u16string text;  // what the start that converts reads as
    std::size_t taken;    // its length in bytes
};

class HostDecode : public testing::TestWithParam<Prefix> {};

// It converts the longest start that converts whole, appends it and says how long it was;
// the core carries the byte where it stopped.
TEST_P(HostDecode, TakesTheStartThatConvertsWhole) {
    const Prefix& p = GetParam();
    std::u16string text = u"before:";
    EXPECT_EQ(text::host_decode(p.bytes, p.charset, text), p.taken) << p.what;
    EXPECT_EQ(text, u"before:" + p.text) << p.what;
}

INSTANTIATE_TEST_SUITE_P(
    Iconv, HostDecode,
    testing::Values(Prefix{"all of it", "EUC-JP", "\xA4\xA2" "a\r\n", u"あa\r\n", 5},
                    Prefix{"stops at a byte that starts nothing", "EUC-JP", "a\xFF\xA4\xA2", u"a", 1},
                    Prefix{"stops before a character cut off by the end", "EUC-JP", "a\xA4", u"a", 1},
                    Prefix{"nothing at a bad first byte", "EUC-JP", "\xFF" "abc", u"", 0},
                    Prefix{"stateful: back at rest after the text", "ISO-2022-JP", "\x1B$B$\"\x1B(Bx", u"あx", 9},
                    Prefix{"an unknown charset converts ASCII", "NO-SUCH-CHARSET", "ab\x90", u"ab", 2},
                    Prefix{"nothing to convert", "EUC-JP", "", u"", 0}));

// A character the charset lacks is refused with the output as it was; the rest is
// appended. (One glibc writes as another character's code, U+00A5 as 5C, it does not
// always count: the core reads every such text back.)
TEST(Iconv, HostEncodeIsStrict) {
    std::string out = "kept";
    ASSERT_TRUE(text::host_encode(u"あa", "EUC-JP", out));
    EXPECT_EQ(out, "kept\xA4\xA2" "a");
    for (const std::u16string& text : {std::u16string(u"a€"), std::u16string(u"한"), std::u16string(u"a\xD800")}) {
        out = "kept";
        EXPECT_FALSE(text::host_encode(text, "EUC-JP", out));
        EXPECT_EQ(out, "kept");
    }
    out.clear();
    ASSERT_TRUE(text::host_encode(u"あx", "ISO-2022-JP", out));
    EXPECT_EQ(out, "\x1B$B$\"\x1B(Bx");  // back to ASCII at its end
    EXPECT_TRUE(text::host_encode(u"", "EUC-JP", out));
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
        EXPECT_EQ(platform::default_charset(), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
    if (!have_eucjp) GTEST_SKIP() << "localedef or the ja_JP sources are missing: EUC-JP rows not run";
}

}  // namespace

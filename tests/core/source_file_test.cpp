// The rules of a file, once in the core, on the in-memory backend: the character set a
// source is read in, code page 932's codes by line, the settings file's own character set,
// and the refusal of text that cannot be held.
#include "core/charset.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/source_file.h"
#include "core/start_up.h"
#include "core/state.h"
#include "tests/support/fake/fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using platform::Text;

class SourceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::make_folder(u"C:\\work");
        ASSERT_TRUE(platform::set_current_folder(u"C:\\work"));
    }

    // Opens `bytes` as a file, lets `edit` change the editor text, saves, and gives the
    // file's bytes.
    std::string open_edit_save(const std::string& bytes, const std::function<void(Text&)>& edit) {
        fake::put_file(u"C:\\work\\a.cpp", bytes);
        core::SourceEncoding encoding;
        std::optional<Text> text = core::load_source(u"C:\\work\\a.cpp", &encoding);
        if (!text) return "(not opened)";
        edit(*text);
        if (!core::write_source(u"C:\\work\\a.cpp", *text, encoding)) return "(not saved)";
        return *fake::file_bytes(u"C:\\work\\a.cpp");
    }
};

std::string cp932(std::u16string_view text) {
    std::string bytes;
    if (!core::encode(text, "CP932", bytes)) ADD_FAILURE() << "not code page 932";
    return bytes;
}

std::string utf8(std::u16string_view text) {
    std::string bytes;
    if (!core::encode(text, "UTF-8", bytes)) ADD_FAILURE() << "not UTF-8";
    return bytes;
}

// ---- Code page 932's codes belong to their lines

// ≒ at 87 90 (unusual) on line 1 and at 81 E0 (usual) on line 2; ∵ at FA 5B on line 3.
const std::string two_forms = "a\x87\x90\r\nb\x81\xE0\r\nc\xFA\x5B\r\n";

struct EditCase {
    const char* what;
    std::function<void(Text&)> edit;
    std::string saved;  // before the CR LF every save adds
};

class CodesByLine : public SourceFiles, public ::testing::WithParamInterface<EditCase> {};

TEST_P(CodesByLine, UntouchedLinesKeepTheirBytes) {
    const EditCase& c = GetParam();
    EXPECT_EQ(open_edit_save(two_forms, c.edit), c.saved + "\r\n") << c.what;
}

void replace(Text& text, std::u16string_view from, std::u16string_view to) {
    text.replace(text.find(from), from.size(), to);
}

INSTANTIATE_TEST_SUITE_P(
    Core, CodesByLine,
    ::testing::Values(
        EditCase{"unchanged", [](Text&) {}, two_forms},
        EditCase{"line 1 deleted: line 2 keeps its usual code, line 3 its own",
                 [](Text& t) { replace(t, u"a≒\r\n", u""); }, "b\x81\xE0\r\nc\xFA\x5B\r\n"},
        EditCase{"a line with ≒ typed above line 1: the new one gets the usual code",
                 [](Text& t) { t.insert(0, u"≒\r\n"); }, "\x81\xE0\r\n" + two_forms},
        EditCase{"line 1 changed: its codes are new text's", [](Text& t) { replace(t, u"a≒", u"A≒"); },
                 "A\x81\xE0\r\nb\x81\xE0\r\nc\xFA\x5B\r\n"},
        EditCase{"line 2 changed: the lines around it keep theirs", [](Text& t) { replace(t, u"b≒", u"bb≒"); },
                 "a\x87\x90\r\nbb\x81\xE0\r\nc\xFA\x5B\r\n"},
        EditCase{"lines 1 and 3 swapped: paired in order, as a line diff pairs them, so the "
                 "one moved up counts as new",
                 [](Text& t) { t = u"c∵\r\nb≒\r\na≒\r\n"; }, "c\x81\xE6\r\nb\x81\xE0\r\na\x87\x90\r\n"},
        EditCase{"everything deleted", [](Text& t) { t.clear(); }, ""}));

// A line kept in the middle of many changed ones finds its pair; and its twin elsewhere
// in the text, which was read at the usual code, stays usual.
TEST_F(SourceFiles, AKeptLineAmongChangedOnesFindsItsPair) {
    const std::string file = "x\r\nq\x87\x90\r\ny\r\nq\x81\xE0\r\nz\r\n";
    EXPECT_EQ(open_edit_save(file, [](Text& t) { t = u"X\r\nnew\r\nq≒\r\nY\r\nq≒\r\nZ\r\n"; }),
              "X\r\nnew\r\nq\x87\x90\r\nY\r\nq\x81\xE0\r\nZ\r\n\r\n");
}

// Random bytes, the duplicate rows among them, come back whole when nothing is edited.
TEST_F(SourceFiles, RandomBytesComeBackWhole) {
    std::mt19937 random(398);
    const std::string pool = "\x87\xED\xEE\xFA\xFB\xFC\x81\x40\x5C\x90\x9A\xE6\xFF\x80\xA0\xB1\r\n";
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        while (bytes.size() < 500)
            bytes += random() % 2 ? pool[random() % pool.size()] : static_cast<char>(random() % 256);
        bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
        bytes += "\r\n";
        ASSERT_EQ(open_edit_save(bytes, [](Text&) {}), bytes + "\r\n") << "round " << round;
    }
}

// ---- The character set of a source on a UTF-8 host

struct Sample {
    const char* what;
    std::string bytes;
    const char* charset;
};

// Real texts of both kinds, and the texts that fooled the old rule.
std::vector<Sample> samples() {
    const std::u16string prose = u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。";
    const std::u16string source =
        u"#include <stdio.h>\r\n// 表示するソース: 能力を確かめる\r\nint main() { puts(\"こんにちは、世界\"); }\r\n";
    const std::u16string katakana_line = u"// ﾏｲﾅｽ ﾊｲ ﾈｺ\r\nint x = -1;\r\n";
    return {
        {"Japanese prose in UTF-8", utf8(prose), "UTF-8"},
        {"Japanese prose in Shift_JIS", cp932(prose), "CP932"},
        {"a source with Japanese comments and strings in UTF-8", utf8(source), "UTF-8"},
        {"the same source in Shift_JIS", cp932(source), "CP932"},
        {"Shift_JIS whose only Japanese is half-width katakana", cp932(katakana_line), "CP932"},
        {"UTF-8 with one stray Latin-1 byte", utf8(u"// 日本語 ") + "\xA9 2026\r\n" + utf8(source), "UTF-8"},
        {"UTF-8 with a character cut in half", utf8(u"// 日本語のコメント") + "\xE6\x97" + "\r\n", "UTF-8"},
        {"Latin-1 text", "caf\xE9 na\xEFve \xA9\r\n", "CP932"},
        {"UTF-8 Latin letters alone", utf8(u"naïve café – “quoted”\r\n"), "UTF-8"},
        {"pure ASCII", "int main() {}\r\n", "UTF-8"},
    };
}

TEST(SourceCharset, RealTextsOfBothKinds) {
    for (const Sample& s : samples()) EXPECT_EQ(core::source_charset(s.bytes, "UTF-8"), s.charset) << s.what;
}

// Half-width katakana runs in Shift_JIS are valid UTF-8 by chance (a quarter of the pairs)
// and pair up into EUC-JP: a run reads as code page 932 unless its bytes are as well Latin
// letters or signs in UTF-8 (ﾄｷ is ķ) or text with kana in EUC-JP (･ｱ is ア), which a
// Latin or an EUC-JP file of these bytes would be. Those runs hold that text, and are few.
TEST(SourceCharset, HalfWidthKatakanaRunsAreCodePage932) {
    std::mt19937 random(932);
    for (int length : {2, 4, 6}) {
        int others = 0;
        for (int i = 0; i < 2000; ++i) {
            std::u16string text = u"x = ";
            for (int k = 0; k < length; ++k) text += static_cast<char16_t>(0xFF61 + random() % 63);
            const std::string bytes = cp932(text);
            const std::string charset = core::source_charset(bytes, "UTF-8");
            if (charset == "CP932") continue;
            ++others;
            const std::string run = bytes.substr(4);
            if (charset == "UTF-8") {
                const Text read = core::decode(run, "UTF-8");
                EXPECT_TRUE(std::all_of(read.begin(), read.end(), [](char16_t c) { return c >= 0xA0 && c <= 0x24F; }))
                    << bytes;
            } else {
                EXPECT_EQ(charset, "EUC-JP") << bytes;
                bool kana = false;  // two of its bytes, as EUC-JP pairs them from the start
                for (std::size_t at = 0; at + 1 < run.size(); at += 2) {
                    const Text pair = core::decode(run.substr(at, 2), "EUC-JP");
                    kana |= pair.size() == 1 && pair[0] >= 0x3041 && pair[0] <= 0x30FF;
                }
                EXPECT_TRUE(kana) << bytes;
            }
        }
        EXPECT_LT(others, 2000 / 8) << length << " katakana";
    }
}

// Another host's character set is the one every source is read in: no guessing there.
TEST(SourceCharset, OtherHostsReadTheirOwn) {
    for (const Sample& s : samples()) {
        EXPECT_EQ(core::source_charset(s.bytes, "CP932"), "CP932") << s.what;
        EXPECT_EQ(core::source_charset(s.bytes, "EUC-JP"), "EUC-JP") << s.what;
    }
}

// Decided at open and kept for the save: Japanese typed into a UTF-8 file with a stray
// byte goes out as UTF-8, the stray byte as it was.
TEST_F(SourceFiles, TheCharsetIsKeptForTheSave) {
    fake::set_default_charset("UTF-8");
    const std::string file = utf8(u"// 日本語のコメント\r\n") + "int x; // \xA9\r\n";
    EXPECT_EQ(open_edit_save(file, [](Text& t) { t += u"// 追加\r\n"; }), file + utf8(u"// 追加\r\n") + "\r\n");
    const std::string katakana = "// \xCF\xB2\xC5\xBD\r\n";  // ﾏｲﾅｽ
    EXPECT_EQ(open_edit_save(katakana, [](Text& t) { t += u"// マイナス\r\n"; }),
              katakana + cp932(u"// マイナス\r\n") + "\r\n");
}

// ---- What cannot be written is refused, and nothing is touched

TEST_F(SourceFiles, UnencodableTextTouchesNothing) {
    fake::put_file(u"C:\\work\\a.cpp", "old\r\n");
    EXPECT_FALSE(core::write_source(u"C:\\work\\a.cpp", u"new \U0001F600"));
    EXPECT_FALSE(core::write_source(u"C:\\work\\b.cpp", u"\u00A6"));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\a.cpp"), "old\r\n");
    EXPECT_FALSE(fake::file_bytes(u"C:\\work\\b.cpp"));
    ASSERT_EQ(fake::messages().size(), 2u);
    EXPECT_EQ(fake::messages()[0].text, core::messages::unencodable(u"C:\\work\\a.cpp"));
}

// ---- mavo.ini: the host's character set, every byte kept

TEST_F(SourceFiles, TheSettingsFileReadsBackTheBytesItWasWritten) {
    fake::set_default_charset("UTF-8");
    // A compiler in a folder named in Shift_JIS bytes (ソ: 83 5C) and one in Latin-1 (é).
    for (const Text& path : {Text(u"/opt/\xDC83\\\xDC95\\/g++"), Text(u"/opt/caf\xDCE9/g++"), Text(u"/opt/日本/g++")}) {
        ASSERT_TRUE(core::save_compiler_path(path));
        core::state.compiler_path.clear();
        core::start_up();
        EXPECT_EQ(core::state.compiler_path, path);
    }
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\mavo.ini"), utf8(u"/opt/日本/g++\r\n"));
    fake::put_file(u"C:\\work\\mavo.ini", "/opt/\x83\x5C/g++\r\n");
    core::start_up();
    EXPECT_EQ(core::state.compiler_path, u"/opt/\xDC83\\/g++");
    EXPECT_TRUE(fake::messages().empty());
}

}  // namespace

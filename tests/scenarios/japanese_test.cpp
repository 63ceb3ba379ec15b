// The Windows programs end to end on Japanese text: Shift_JIS and UTF-8 sources open and
// save byte for byte (plus the closing CR LF a save adds) through the dialogs, and a
// compile of one in folders with spaces and Japanese names hands the compiler one argument
// from its own folder.
#include "tests/support/samples.h"
#include "tests/scenarios/scenario.h"

namespace scenarios {
namespace {

struct SourceCase {
    const char* name;
    std::string bytes;  // the file as it is on disk, every line ended by CR LF
};

class ThroughTheDialogs : public Scenario {
protected:
    // Opens `path` through the open dialog, then saves the editor to `copy` through the
    // save dialog.
    void open_and_save_as(const Text& path, const Text& copy) {
        d->choose_menu(u"file", u"open");
        d->type_text(u"Form2", u"Text1", path);
        d->press(u"Form2", u"Command1");
        d->choose_menu(u"file", u"save");
        d->type_text(u"Form3", u"Text1", copy);
        d->press(u"Form3", u"Command1");
    }
};

class Source : public ThroughTheDialogs, public ::testing::WithParamInterface<SourceCase> {};
class Utf8Source : public ThroughTheDialogs, public ::testing::WithParamInterface<bool> {};

TEST_P(Source, OpensAndSavesByteForByte) {
    const SourceCase& c = GetParam();
    const Text folder = in(work(), u"ソース フォルダ");
    d->make_folder(folder);
    d->write_file(in(folder, u"表 ソ.cpp"), c.bytes);
    start_set_up();
    open_and_save_as(in(folder, u"表 ソ.cpp"), in(folder, u"写し.cpp"));
    EXPECT_TRUE(message_texts().empty());
    // Byte for byte, and the one CR LF a save always adds after the editor's text.
    EXPECT_TRUE(d->read_file(in(folder, u"写し.cpp")) == c.bytes + "\r\n");
}

std::string repeated(const std::string& line, std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) bytes += line;
    return bytes;
}

// The Shift_JIS samples in a line of code, and the bytes that are no character of code
// page 932 before one that is (あ).
const std::string japanese_line = "// " + samples::sjis + " \xB1\xB2\xB3 int x;\r\n";
const std::string invalid_line = samples::invalid + " \x82\xA0\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, Source,
    ::testing::Values(SourceCase{"Japanese", japanese_line}, SourceCase{"InvalidBytes", invalid_line},
                      SourceCase{"Over64KB", repeated(japanese_line + invalid_line, 70 * 1024)},
                      SourceCase{"TenMegabytes", repeated(japanese_line, 10 * 1024 * 1024)}),
    [](const auto& info) { return info.param.name; });

// A UTF-8 source (what most editors write today), with or without a byte order mark, shows
// its Japanese on every backend, Japanese Windows too, and saves back in UTF-8 byte for
// byte; the mark stays in the text (as U+FEFF, which shows as nothing) and in the file.
TEST_P(Utf8Source, ShowsItsJapaneseAndSavesBackTheSame) {
    const std::string mark = GetParam() ? "\xEF\xBB\xBF" : "";
    const std::string bytes = mark + "// \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xBD\xE3\x83\xBC\xE3\x82\xB9 caf\xC3\xA9\r\n"
                              "int x;\r\n";
    const Text folder = in(work(), u"ソース フォルダ");
    d->make_folder(folder);
    d->write_file(in(folder, u"utf8.cpp"), bytes);
    start_set_up();
    open_and_save_as(in(folder, u"utf8.cpp"), in(folder, u"写し.cpp"));
    EXPECT_TRUE(message_texts().empty());
    EXPECT_EQ(d->text(u"Form1", u"Text1"), (GetParam() ? u"\uFEFF" : u"") + Text(u"// 日本語のソース café\r\nint x;\r\n"));
    EXPECT_TRUE(d->read_file(in(folder, u"写し.cpp")) == bytes + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Files, Utf8Source, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithByteOrderMark" : "WithoutByteOrderMark"; });

TEST_F(Scenario, CompileInJapaneseFoldersWithSpacesGivesTheCompilerOneArgument) {
    const Text bin = in(work(), u"コンパイラ 置き場");
    const Text compiler = in(bin, u"bcc32.exe");
    const Text folder = in(work(), u"ソース フォルダ");
    const Text source = in(folder, u"表 ソ.cpp");
    d->make_folder(bin);
    d->make_folder(folder);
    d->install_compiler(compiler);
    d->write_file(in(work(), u"mavo.ini"), "");  // set up below, through the dialog
    d->write_file(source, japanese_line);
    d->start();
    d->choose_menu(u"setup", u"compiler setup");
    d->type_text(u"Form4", u"Text1", compiler);
    d->press(u"Form4", u"Command1");
    d->choose_menu(u"file", u"open");
    d->type_text(u"Form2", u"Text1", source);
    d->press(u"Form2", u"Command1");
    d->choose_menu(u"compile", u"compile");
    // The set-up dialog's prompt alone: the settings file was there, and the compile
    // started.
    EXPECT_EQ(message_texts(), std::vector<Text>{setup_prompt});

    EXPECT_EQ(d->read_file(source), japanese_line + "\r\n");
    const auto launches = d->compiler_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, compiler);
    EXPECT_EQ(launches[0].arguments, std::vector<Text>{source});
    EXPECT_EQ(launches[0].folder, bin);
}

}  // namespace
}  // namespace scenarios

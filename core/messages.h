// The program's message box, and every text it shows there, in one place.
#pragma once

#include <string>
#include <string_view>

#include "text/codec.h"
#include "platform/platform.h"

namespace core {

inline constexpr std::u16string_view program_title = u"MAVO";

// A box with `text`, OK alone, no icon, the program's title as caption; returns when the
// user has dismissed it.
void show_message(const std::u16string& text);

}  // namespace core

namespace core::messages {

inline constexpr std::u16string_view setup_reminder = u"compiler setup をして下さい";
inline constexpr std::u16string_view setup_prompt = u"bcc32.exe の場所を指示して下さい";
inline constexpr std::u16string_view save_before_compile =
    u"ソースファイルを保存してからコンパイルしてください";
inline constexpr std::u16string_view launch_error = u"起動エラー";

// A name as it may be shown: its control and bidirectional-formatting characters as
// visible marks (<U+202E>), so that a name is read as it is, never reordered or broken
// by what it holds. Every name put in a message or a caption goes through this.
std::u16string visible_name(std::u16string_view name);

// A launch that started nothing: 起動エラー, then on the next line why and what to do.
// `program` is the program that was to start, as the user set it.
enum class Launch { compiler, prompt };
std::u16string launch_failed(Launch what, std::u16string_view program, const platform::LaunchFailure& why);
// Compile with no compiler set up: nothing is started.
std::u16string compiler_not_set_up();

// A file that could not be opened, read or written, or a folder that could not be entered
// or listed, named in 「」 so that an empty or odd path still reads clearly, then why as a
// second sentence: 「C:\src\a.cpp」を開けません。ファイルが見つかりません. Where the host
// gave no reason at all, the first sentence alone.
std::u16string cannot_open(std::u16string_view path, const platform::Failure& why);
std::u16string cannot_read(std::u16string_view path, const platform::Failure& why);
std::u16string cannot_write(std::u16string_view path, const platform::Failure& why);
std::u16string cannot_open_folder(std::u16string_view path, const platform::Failure& why);
// A file written in place whose old bytes could not be kept, as the folder for the copy
// could not be made: that folder named, and why.
std::u16string no_folder_for_copy(std::u16string_view path, std::u16string_view folder, const platform::Failure& why);
// A file of ours that is hidden, or a system file: never written, as it would never be read.
std::u16string hidden_file(std::u16string_view path);

// The words for why, as they follow one of the openings above. `subject` is what was
// looked for: a file to read, where a file is to be written, or a folder.
enum class Subject { file, write, folder };
std::u16string reason_words(const platform::Failure& why, Subject subject);

// A file refused when opened: its text is no text of ours (a UTF-16 file, or one that
// holds a zero character, as a binary file does), or it is larger than the editor holds.
enum class NotText { utf16, binary };
std::u16string not_text(std::u16string_view path, NotText kind);
std::u16string too_large(std::u16string_view path, unsigned long long limit);

// A text the file's character set cannot hold: which characters, and where; nothing was
// written. One: 「a.cpp」に保存できません。3 行 5 文字目の「¥」(U+00A5) は Shift_JIS にない文字です.
// Several: how many, and the first few (as many as `found` gives, five at a save):
// 「a.cpp」に保存できません。Shift_JIS にない文字が 6 個あります: 1 行 1 文字目の「€」(U+20AC)、
// …、1 行 9 文字目の「✓」(U+2713) ほか 1 個. Nothing found: the place could not be told.
std::u16string unencodable(std::u16string_view path, const text::Unencodables& found, const std::string& charset);

// How many of the characters a save cannot write the refusal names.
inline constexpr std::size_t unencodable_named = 5;

// The name users know a character set by: Shift_JIS for code page 932.
std::u16string charset_name(const std::string& charset);

// An event that ran out of memory was dropped; the editor's text is as it was.
inline constexpr std::u16string_view out_of_memory = u"メモリが足りないため、操作を中止しました";

}  // namespace core::messages

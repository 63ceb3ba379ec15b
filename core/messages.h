// The program's message box, and every text it shows there, in one place.
#pragma once

#include <string>
#include <string_view>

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

// A file that could not be opened, read or written, named in 「」 so that an empty or
// odd path still reads clearly.
std::u16string cannot_open(std::u16string_view path);
std::u16string cannot_read(std::u16string_view path);
std::u16string cannot_write(std::u16string_view path);
std::u16string unencodable(std::u16string_view path);
// A file refused when opened: it holds a zero character (a UTF-16 or binary file), or it
// is larger than the editor holds.
std::u16string not_text(std::u16string_view path);
std::u16string too_large(std::u16string_view path, unsigned long long limit);

// An event that ran out of memory was dropped; the editor's text is as it was.
inline constexpr std::u16string_view out_of_memory = u"メモリが足りないため、操作を中止しました";

}  // namespace core::messages

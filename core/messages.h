// Every text the program shows in its message box, in one place.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace core::messages

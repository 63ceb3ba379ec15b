// Every word the window a compiler ran in says, the same on every host: the Windows
// console waiter and the POSIX terminal's waiter both show these.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::u16string_view close_on_a_key = u"何かキーを押すと閉じます。";

// "終了しました (終了コード 1)。何かキーを押すと閉じます。"
inline std::u16string ended_with_code(long long code) {
    const std::string digits = std::to_string(code);
    return u"終了しました (終了コード " + std::u16string(digits.begin(), digits.end()) + u")。" +
           std::u16string(close_on_a_key);
}

// "終了しました (シグナル 11 SIGSEGV)。何かキーを押すと閉じます。"; `name` is ASCII.
inline std::u16string ended_by_signal(int number, std::string_view name) {
    const std::string digits = std::to_string(number);
    std::u16string said = u"終了しました (シグナル " + std::u16string(digits.begin(), digits.end());
    if (!name.empty()) said += u' ' + std::u16string(name.begin(), name.end());
    return said + u")。" + std::u16string(close_on_a_key);
}

// "起動できませんでした (No such file or directory)。何かキーを押すと閉じます。": the
// compiler could not be started; `why` in the host's own words.
inline std::u16string could_not_start(std::u16string_view why) {
    return u"起動できませんでした (" + std::u16string(why) + u")。" + std::u16string(close_on_a_key);
}

}  // namespace platform

#include "core/messages.h"

#include "platform/platform.h"

namespace core {

void show_message(const std::u16string& text) { platform::show_message(std::u16string(program_title), text); }

}  // namespace core

namespace core::messages {

namespace {

std::u16string quoted(std::u16string_view path, std::u16string_view sentence) {
    std::u16string text = u"「";
    text += path;
    text += u"」";
    text += sentence;
    return text;
}

}  // namespace

std::u16string cannot_open(std::u16string_view path) { return quoted(path, u"を開けません"); }
std::u16string cannot_read(std::u16string_view path) { return quoted(path, u"を読み込めません"); }
std::u16string cannot_write(std::u16string_view path) { return quoted(path, u"に書き込めません"); }
std::u16string unencodable(std::u16string_view path) {
    return quoted(path, u"に保存できない文字があります。保存していません");
}
std::u16string not_text(std::u16string_view path) {
    return quoted(path, u"はテキストファイルではありません (NUL 文字を含みます)");
}
std::u16string too_large(std::u16string_view path, unsigned long long limit) {
    const std::string megabytes = std::to_string(limit / (1024 * 1024));
    return quoted(path, u"は大きすぎて開けません (" + std::u16string(megabytes.begin(), megabytes.end()) + u" MB まで)");
}

}  // namespace core::messages

#include "core/messages.h"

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

}  // namespace core::messages

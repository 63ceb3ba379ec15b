#include "core/messages.h"
#include "core/state.h"
#include "platform/platform.h"

namespace core {

namespace {

constexpr std::u16string_view line_end = u"\r\n";

bool ends_with_line_end(const Text& text) {
    return text.size() >= line_end.size() &&
           std::u16string_view(text).substr(text.size() - line_end.size()) == line_end;
}

}  // namespace

std::optional<Text> load_source(const Text& path, platform::TextEncoding* encoding) {
    platform::ReadResult read = platform::read_text_file(path);
    switch (read.status) {
        case platform::FileStatus::ok: break;
        case platform::FileStatus::cannot_open: show_message(messages::cannot_open(path)); return {};
        default: show_message(messages::cannot_read(path)); return {};
    }
    // Every line, the last one included, ends with CR LF in the editor. A lone CR or LF
    // is not a line end: it stays in its line, so no byte of the file is lost.
    if (!read.text.empty() && !ends_with_line_end(read.text)) read.text += line_end;
    if (encoding) *encoding = std::move(read.encoding);
    return std::move(read.text);
}

bool write_source(const Text& path, std::u16string_view text, const platform::TextEncoding& encoding) {
    switch (platform::write_text_file(path, {text, line_end}, encoding)) {
        case platform::FileStatus::ok: return true;
        case platform::FileStatus::unencodable: show_message(messages::unencodable(path)); break;
        default: show_message(messages::cannot_write(path)); break;
    }
    return false;
}

}  // namespace core

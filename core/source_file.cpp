#include "core/source_file.h"

#include "text/codec.h"
#include "core/files.h"
#include "core/messages.h"
#include "platform/platform.h"

namespace core {

namespace {

bool ends_with_line_end(const Text& text) {
    return text.size() >= line_end.size() &&
           std::u16string_view(text).substr(text.size() - line_end.size()) == line_end;
}

// Whether the text holds U+0000: block by block, which the compiler vectorizes (a plain
// find costs twice as much, a tenth of a whole open).
bool holds_zero(std::u16string_view text) {
    constexpr std::size_t block = 256;
    std::size_t i = 0;
    for (; i + block <= text.size(); i += block) {
        bool zero = false;
        for (std::size_t k = 0; k < block; ++k) zero |= text[i + k] == u'\0';
        if (zero) return true;
    }
    for (; i < text.size(); ++i)
        if (text[i] == u'\0') return true;
    return false;
}

}  // namespace

std::u16string read_failure(const Text& path, const platform::FileRead& read) {
    switch (read.status) {
        case platform::FileStatus::too_large: return messages::too_large(path, largest_source);
        case platform::FileStatus::cannot_read: return messages::cannot_read(path, read.why);
        default: return messages::cannot_open(path, read.why);
    }
}

std::optional<Text> load_source(const Text& path, SourceEncoding* encoding) {
    const platform::Busy busy;
    // Within the limit: a file whose server stopped answering holds a thread, not the window.
    platform::FileRead read = read_file_within_limit(path, largest_source);
    if (read.status != platform::FileStatus::ok) {
        show_message(read_failure(path, read));
        return {};
    }
    if (text::is_utf16(read.bytes.view())) {
        show_message(messages::not_text(path, messages::NotText::utf16));
        return {};
    }
    const std::string charset = text::source_charset(read.bytes.view(), platform::default_charset());
    std::vector<text::DuplicateCodeAt> duplicates;
    Text text = text::decode(std::move(read.bytes), charset, &duplicates);
    if (holds_zero(text)) {
        show_message(messages::not_text(path, messages::NotText::binary));
        return {};
    }
    // Every line, the last one included, ends with CR LF in the editor. A lone CR or LF
    // is not a line end: it stays in its line, so no byte of the file is lost.
    if (!text.empty() && !ends_with_line_end(text)) text += line_end;
    if (encoding) *encoding = {charset, text::DuplicateCodes(text, duplicates)};
    return text;
}

bool write_source(const Text& path, std::u16string_view text, const SourceEncoding& encoding) {
    const platform::Busy busy;
    // The whole content first: nothing is touched for a text the encoding cannot hold.
    const std::string charset = encoding.charset.empty() ? platform::default_charset() : encoding.charset;
    std::string bytes;
    bytes.reserve(text.size() * 2 + line_end.size());
    if (!encoding.duplicates.encode(text, charset, bytes) || !text::encode(line_end, charset, bytes)) {
        // Which and where, found only now: every one at once, so that the user takes them
        // out in one round.
        show_message(messages::unencodable(path, text::unencodables(text, charset, messages::unencodable_named),
                                           charset));
        return false;
    }
    // The save as one unit within the limit (core/files.h says what becomes of one given up on).
    platform::Failure why;
    Text unmade_folder;
    if (save_file_within_limit(path, std::move(bytes), &why, &unmade_folder) != platform::FileStatus::ok) {
        show_message(unmade_folder.empty() ? messages::cannot_write(path, why)
                                           : messages::no_folder_for_copy(path, unmade_folder, why));
        return false;
    }
    return true;
}

}  // namespace core

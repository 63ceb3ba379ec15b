#include "core/messages.h"

#include <cstdio>

#include "platform/platform.h"

namespace core {

void show_message(const std::u16string& text) { platform::show_message(std::u16string(program_title), text); }

}  // namespace core

namespace core::messages {

namespace {

using platform::Reason;

std::u16string quoted(std::u16string_view path, std::u16string_view sentence) {
    std::u16string text = u"「";
    text += path;
    text += u"」";
    text += sentence;
    return text;
}

std::u16string number(unsigned long long n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The opening, then why.
std::u16string with_reason(std::u16string_view path, std::u16string_view opening, std::u16string_view reason) {
    std::u16string text = quoted(path, opening);
    if (!reason.empty()) {
        text += u": ";
        text += reason;
    }
    return text;
}

std::u16string because(std::u16string_view path, std::u16string_view opening, const platform::Failure& why,
                       Subject subject) {
    // An empty path names nothing the host could have looked at.
    return with_reason(path, opening, path.empty() ? u"ファイル名がありません" : reason_words(why, subject));
}

}  // namespace

std::u16string reason_words(const platform::Failure& why, Subject subject) {
    switch (why.reason) {
        case Reason::not_found:
            return subject == Subject::file    ? u"ファイルが見つかりません"
                   : subject == Subject::write ? u"保存先のフォルダーが見つかりません"
                                               : u"フォルダーが見つかりません";
        case Reason::no_access: return u"アクセスする権限がありません";
        case Reason::folder: return u"ファイルではなくフォルダーです";
        case Reason::device: return u"ファイルではなくデバイスです";
        case Reason::disk_full: return u"ディスクの空き容量が足りません";
        case Reason::too_large: return u"ファイルが大きすぎます";
        case Reason::not_answering: return u"応答がありません";
        case Reason::read_only: return u"読み取り専用です";
        case Reason::in_use: return u"ほかのプログラムが使用中です";
        case Reason::other: break;
    }
    // Named as the system names it, and by its number where it has no words.
    if (why.error == 0) return {};
    const std::u16string words = platform::error_words(why.error);
    return words.empty() ? u"エラー " + number(static_cast<unsigned>(why.error)) : words;
}

std::u16string cannot_open(std::u16string_view path, const platform::Failure& why) {
    return because(path, u"を開けません", why, Subject::file);
}
std::u16string cannot_read(std::u16string_view path, const platform::Failure& why) {
    return because(path, u"を読み込めません", why, Subject::file);
}
std::u16string cannot_write(std::u16string_view path, const platform::Failure& why) {
    return because(path, u"に書き込めません", why, Subject::write);
}
std::u16string cannot_open_folder(std::u16string_view path, const platform::Failure& why) {
    return with_reason(path, u"を開けません", reason_words(why, Subject::folder));
}

std::u16string hidden_file(std::u16string_view path) {
    return with_reason(path, u"に書き込めません", u"隠しファイルかシステムファイルです");
}

std::u16string not_text(std::u16string_view path, NotText kind) {
    return with_reason(path, u"はテキストファイルではありません",
                       kind == NotText::utf16 ? u"UTF-16 で書かれています" : u"NUL 文字を含みます");
}

std::u16string too_large(std::u16string_view path, unsigned long long limit) {
    return quoted(path, u"は大きすぎて開けません (" + number(limit / (1024 * 1024)) + u" MB まで)");
}

std::u16string charset_name(const std::string& charset) {
    switch (charset_named(charset)) {
        case Charset::cp932: return u"Shift_JIS";
        case Charset::utf8: return u"UTF-8";
        case Charset::other: break;
    }
    return std::u16string(charset.begin(), charset.end());  // as iconv names it: ASCII
}

std::u16string unencodable(std::u16string_view path, const std::optional<Unencodable>& where,
                           const std::string& charset) {
    std::u16string reason;
    if (where) {
        const char32_t c = where->character;
        reason = number(where->line) + u" 行 " + number(where->column) + u" 文字目";
        if (where->alone) {
            // U+00A5, at least four hex digits; a lone surrogate is shown by its code alone.
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
            const std::u16string code(hex, hex + std::char_traits<char>::length(hex));
            const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
            std::u16string shown;
            if (c >= 0x10000) {
                shown += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                shown += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                shown += static_cast<char16_t>(c);
            }
            reason += surrogate ? u"の文字 (" + code + u")" : u"の「" + shown + u"」(" + code + u")";
            reason += u" は " + charset_name(charset) + u" にありません";
        } else {
            reason += u"は " + charset_name(charset) + u" で書くと前のバイトと合わさって別の文字になります";
        }
    }
    std::u16string text = with_reason(path, u"に保存できない文字があります", reason);
    text += u"。保存していません";
    return text;
}

}  // namespace core::messages

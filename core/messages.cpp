/*
 * Builds each text the program puts in its one message box and shows it there, with the program
 * title as the caption. The public builders are made from small private pieces. quoted puts a name
 * in 「」 before a sentence, after first making its hidden characters visible. with_reason adds a
 * second sentence only when there is one. reason_words turns a host failure into words, falling
 * back on the system's own text or the bare error number. launch_failed and unencodable build
 * their longer texts from the same pieces, and nothing is kept between calls.
 */
#include "core/messages.h"

#include <cstdio>

#include "platform/platform.h"

namespace core {

// The caption is a fresh u16string copied from the constexpr view program_title.
void show_message(const std::u16string& text) { platform::show_message(std::u16string(program_title), text); }

}  // namespace core

namespace core::messages {

namespace {

using platform::Reason;

std::u16string quoted(std::u16string_view path, std::u16string_view sentence) {
    // The name goes through visible_name first, so a name holding RLO or a line break cannot
    // reorder or split the sentence that follows the closing bracket.
    std::u16string text = u"「";
    text += visible_name(path);
    text += u"」";
    text += sentence;
    return text;
}

std::u16string number(unsigned long long n) {
    // std::to_string gives ASCII digits, and each one widens to one char16_t, so 42 becomes u"42".
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// What could not be done, then why, as a second sentence: 「a.cpp」を開けません。…
std::u16string with_reason(std::u16string_view path, std::u16string_view opening, std::u16string_view reason) {
    std::u16string text = quoted(path, opening);
    // With an empty reason no stop is added, so the text ends with the first sentence as it was
    // given.
    if (!reason.empty()) {
        text += u"。";
        text += reason;
    }
    return text;
}

// A path that is present uses the host's reason. An empty path gets fixed words instead, since no
// failure of the host could be about it.
std::u16string because(std::u16string_view path, std::u16string_view opening, const platform::Failure& why,
                       Subject subject) {
    // An empty path names nothing the host could have looked at.
    return with_reason(path, opening, path.empty() ? u"ファイル名がありません" : reason_words(why, subject));
}

// The host's own words as a sentence of ours: without its line end or closing stop.
std::u16string trimmed(std::u16string words) {
    // Strips from the end until something else is met, so "Access is denied.\r\n" becomes "Access
    // is denied". A text made only of these characters becomes empty.
    while (!words.empty() && (words.back() == u'\r' || words.back() == u'\n' || words.back() == u' ' ||
                              words.back() == u'.' || words.back() == u'。'))
        words.pop_back();
    return words;
}

// The character itself, as the user sees it in the editor.
std::u16string shown(char32_t c) {
    // Characters in the BMP are one unit; characters above it become a surrogate pair. For
    // example, U+1F600 gives 0xF600 after the subtraction, so the high unit is 0xD800+0x3D=0xD83D
    // and the low unit is 0xDC00+0x200=0xDE00.
    if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
    return {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
}

// U+00A5: at least four hex digits.
std::u16string code_point(char32_t c) {
    char hex[16];
    // %04X pads to four digits but never cuts, so 0xA5 gives "U+00A5" and 0x1F600 gives "U+1F600".
    // Sixteen chars hold "U+", eight hex digits and the NUL.
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
    return std::u16string(hex, hex + std::char_traits<char>::length(hex));
}

// A character a name may not act out: C0 controls, DEL, and the marks and embeddings
// that reorder text (LRM, RLM, LRE to RLO, LRI to PDI).
bool acts_on_text(char16_t c) {
    // Checked one UTF-16 unit at a time. Every listed character lies in the BMP, so one unit is
    // enough to find each of them.
    return c < 0x20 || c == 0x7F || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The first line of every launch error, then why on the next.
std::u16string launch_error_with(std::u16string_view reason) {
    // The fixed heading launch_error, then a line break, then the reason, with nothing between
    // them.
    return std::u16string(launch_error) + u"\n" + std::u16string(reason);
}

bool is_command_com(std::u16string_view program) {
    constexpr std::u16string_view name = u"command.com";
    // Matches only a whole last path part, ignoring the case of ASCII letters.
    // "C:\WINDOWS\COMMAND.COM" and a bare "command.com" match, but "mycommand.com" fails because
    // 'y' sits before the name.
    if (program.size() < name.size()) return false;
    const std::u16string_view tail = program.substr(program.size() - name.size());
    if (program.size() > name.size()) {
        const char16_t before = program[program.size() - name.size() - 1];
        if (before != u'\\' && before != u'/') return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Only A–Z are lowered, by adding 0x20. Other characters are compared as they stand.
        const char16_t c = tail[i] >= u'A' && tail[i] <= u'Z' ? tail[i] + 0x20 : tail[i];
        if (c != name[i]) return false;
    }
    return true;
}

}  // namespace

std::u16string visible_name(std::u16string_view name) {
    std::u16string shown;
    shown.reserve(name.size());
    // Each unit that acts on text becomes a mark, such as U+202E giving "<U+202E>" and a tab
    // giving "<U+0009>". reserve only sets the least room, since marks make the result longer.
    for (char16_t c : name) {
        if (acts_on_text(c))
            shown += u"<" + code_point(c) + u">";
        else
            shown += c;
    }
    return shown;
}

std::u16string compiler_not_set_up() {
    return launch_error_with(
        u"コンパイラーが設定されていません。メニューの setup → compiler setup で bcc32.exe の場所を指示してください");
}

std::u16string launch_failed(Launch what, std::u16string_view program, const platform::LaunchFailure& why) {
    using platform::LaunchReason;
    const bool compiler = what == Launch::compiler;
    // What to do about a compiler that cannot run: point to another.
    const std::u16string_view point_again = compiler ? u"。setup → compiler setup で指示し直してください" : u"";
    switch (why.reason) {
        case LaunchReason::not_found:
            // 64-bit Windows has no command.com at all: only the NT build's prompt opens there.
            if (!compiler && is_command_com(program))
                return launch_error_with(
                    u"この Windows には command.com がありません (64 ビット版の Windows にはありません)。"
                    u"dos prompt には Mavont.exe を使ってください");
            // Every other program not found, the prompt included when it is not command.com, gets
            // the general sentence.
            return launch_error_with(quoted(program, u"が見つかりません") + std::u16string(point_again));
        case LaunchReason::folder:
            return launch_error_with(quoted(program, u"はファイルではなくフォルダーです") + std::u16string(point_again));
        case LaunchReason::not_runnable:
            return launch_error_with(quoted(program, u"には実行の許可がありません (chmod +x で付けられます)"));
        case LaunchReason::not_a_program:
            return launch_error_with(quoted(program, u"は実行できるプログラムではありません") + std::u16string(point_again));
        case LaunchReason::no_access:
            return launch_error_with(quoted(program, u"にアクセスする権限がありません"));
        case LaunchReason::no_terminal:
            return launch_error_with(
                u"表示する端末を開けません。xterm をインストールして、画面のあるセッションから起動してください");
        case LaunchReason::refused_argument:
            return launch_error_with(quoted(program, u"はバッチファイルです。% や \" や改行を含むパスは渡せません"));
        case LaunchReason::other: break;
    }
    // The host's error number is passed with Reason::other, so reason_words goes straight to the
    // system's words. When those are empty, only 「…」を起動できません is shown.
    const std::u16string words = reason_words({platform::Reason::other, why.error}, Subject::file);
    return launch_error_with(quoted(program, u"を起動できません") + (words.empty() ? u"" : u"。" + words));
}

std::u16string reason_words(const platform::Failure& why, Subject subject) {
    switch (why.reason) {
        case Reason::not_found:
            // Subject chooses what is said to be missing: the file, the folder to save into, or a
            // folder.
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
    // When the system has no words for the error, its number is shown instead, as in "エラー 5".
    const std::u16string words = trimmed(platform::error_words(why.error));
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
    // This uses with_reason directly, so unlike because, an empty path gets no wording of its own.
    return with_reason(path, u"を開けません", reason_words(why, Subject::folder));
}

std::u16string no_folder_for_copy(std::u16string_view path, std::u16string_view folder, const platform::Failure& why) {
    const std::u16string words = reason_words(why, Subject::folder);
    // The reason names the folder that could not be made. The host's words follow in parentheses,
    // and are left out when empty.
    return with_reason(path, u"に書き込めません",
                       u"元の内容の控えを置くフォルダー" + quoted(folder, u"を作れません") +
                           (words.empty() ? u"" : u" (" + words + u")"));
}

std::u16string hidden_file(std::u16string_view path) {
    return with_reason(path, u"に書き込めません", u"隠しファイルかシステムファイルです");
}

std::u16string not_text(std::u16string_view path, NotText kind) {
    return with_reason(path, u"を開けません",
                       kind == NotText::utf16 ? u"UTF-16 で書かれたファイルです"
                                              : u"テキストファイルではありません (NUL 文字を含みます)");
}

std::u16string too_large(std::u16string_view path, unsigned long long limit) {
    // The limit is in bytes and the division truncates, so 209715200 shows as 200 MB and a limit
    // under 1 MiB shows as 0.
    return quoted(path, u"は大きすぎて開けません (" + number(limit / (1024 * 1024)) + u" MB まで)");
}

std::u16string charset_name(const std::string& charset) {
    switch (text::charset_named(charset)) {
        case text::Charset::cp932: return u"Shift_JIS";
        case text::Charset::utf8: return u"UTF-8";
        case text::Charset::other: break;
    }
    // Each byte widens to one unit, which reads right only for an ASCII name.
    return std::u16string(charset.begin(), charset.end());  // as iconv names it: ASCII
}

std::u16string unencodable(std::u16string_view path, const text::Unencodables& found, const std::string& charset) {
    // With no entries there is no place to name, only that something could not be saved.
    if (found.first.empty()) return quoted(path, u"に保存できない文字があります。保存していません");
    const std::u16string name = charset_name(charset);
    // Where and which: 8 行 4 文字目の「€」(U+20AC), with `note` after the code. A lone
    // surrogate has no face of its own.
    auto place = [](const text::Unencodable& where, std::u16string_view note = {}) {
        const char32_t c = where.character;
        std::u16string words = number(where.line) + u" 行 " + number(where.column) + u" 文字目の";
        // A surrogate code unit has no face to show, so only its code is given.
        if (c >= 0xD800 && c <= 0xDFFF)
            words += u"文字 (";
        else
            words += u"「" + shown(c) + u"」(";
        return words + code_point(c) + std::u16string(note) + u")";
    };
    // With a single find, alone chooses between a character the set lacks and one whose bytes
    // would merge with the bytes before it.
    if (found.count == 1) {
        const text::Unencodable& where = found.first.front();
        return with_reason(path, u"に保存できません",
                           place(where) + (where.alone ? u" は " + name + u" にない文字です"
                                                       : u" は " + name + u" で書くと前のバイトと合わさって別の文字になります"));
    }
    // Several: how many, then the first few in the order of the text.
    std::u16string reason = name + (found.alone == found.count ? u" にない文字が " : u" で書けない文字が ") + number(found.count) + u" 個あります: ";
    for (std::size_t i = 0; i < found.first.size(); ++i) {
        if (i > 0) reason += u"、";
        reason += place(found.first[i], found.first[i].alone ? u"" : u"、前のバイトと合わさります");
    }
    // The count covers more than the list names, so count 6 with 5 listed adds " ほか 1 個".
    if (found.count > found.first.size()) reason += u" ほか " + number(found.count - found.first.size()) + u" 個";
    return with_reason(path, u"に保存できません", reason);
}

}  // namespace core::messages

#include "core/settings.h"

#include "text/codec.h"
#include "core/files.h"
#include "core/messages.h"
#include "core/source_file.h"
#include "core/state.h"
#include "platform/platform.h"

namespace core {

bool is_ordinary_file(const Text& name) { return file_kind_within_limit(name) == platform::FileKind::ordinary; }

namespace {

// What the settings file is; a file that did not answer in time is told as one that cannot
// be read (or written, when `writing`), and nothing comes back.
std::optional<platform::FileKind> kind_or_tell(const Text& settings, bool writing) {
    const std::optional<platform::FileKind> kind = file_kind_within_limit(settings);
    const platform::Failure why{platform::Reason::not_answering};
    if (!kind) show_message(writing ? messages::cannot_write(settings, why) : messages::cannot_open(settings, why));
    return kind;
}

}  // namespace

void read_settings() {
    const Text settings(settings_file_name);
    const std::optional<platform::FileKind> kind = kind_or_tell(settings, false);
    if (!kind) return;
    if (*kind != platform::FileKind::ordinary) {
        show_message(Text(messages::setup_reminder));
        return;
    }
    platform::FileRead read = read_file_within_limit(settings, largest_source);
    if (read.status != platform::FileStatus::ok) {
        show_message(read_failure(settings, read));
        return;
    }
    // In the host's character set, as it was written: a path in bytes the character set
    // does not decode reads back as those bytes.
    const Text text = text::decode(std::move(read.bytes), platform::default_charset());
    // The first line alone; a file edited elsewhere may end it with a bare LF.
    state.compiler_path = text.substr(0, text.find_first_of(u"\r\n"));
}

bool save_compiler_path(const Text& path) {
    const Text settings(settings_file_name);
    // Start-up reads an ordinary file only: a setting written into a hidden or system
    // mavo.ini would never be read again. Such a file is refused and left as it was
    // (Windows refuses the write itself; Wine and others would write over it).
    const std::optional<platform::FileKind> kind = kind_or_tell(settings, true);
    if (!kind) return false;
    switch (*kind) {
        case platform::FileKind::ordinary: case platform::FileKind::missing: break;
        case platform::FileKind::hidden: show_message(messages::hidden_file(settings)); return false;
        case platform::FileKind::folder: show_message(messages::cannot_write(settings, {platform::Reason::folder})); return false;
        case platform::FileKind::device: show_message(messages::cannot_write(settings, {platform::Reason::device})); return false;
    }
    // Written as a source is: the host's character set, CR LF after the line, all or
    // nothing, each failure told.
    if (!write_source(settings, path)) return false;
    state.compiler_path = path;
    return true;
}

}  // namespace core

// Source files: how a file's bytes become the editor text and the editor text a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/codec.h"
#include "platform/platform.h"

namespace core {

using Text = std::u16string;

// A line end in the editor and in every file the program writes.
inline constexpr std::u16string_view line_end = u"\r\n";

// How a source was read, so that its save writes it back the same: its character set
// (empty: the host's, as for new text) and code page 932's codes by line.
struct SourceEncoding {
    std::string charset;
    text::DuplicateCodes duplicates;
};

// The largest file opened, in bytes: a 32-bit Windows program holds such a file several
// times within its 2 GB (the bytes, the text, the edit control's copy, the copy read back
// to save), and Qt's editor takes about 11 bytes a byte of text (100 MB: 1.07 GB). The
// benchmarks' 100 MB sources stay below it.
inline constexpr unsigned long long largest_source = 128ull * 1024 * 1024;

// What the user is told of a read of `path` that failed.
std::u16string read_failure(const Text& path, const platform::FileRead& read);

// The editor text of the source file at `path`: every line of the file ends with CR LF.
// A file larger than largest_source, a UTF-16 file, or one whose text holds a zero
// character (a binary file, which an edit control would cut short) is refused. `encoding`,
// when given, receives how the file was read. On failure the user is told why, and
// nothing comes back.
std::optional<Text> load_source(const Text& path, SourceEncoding* encoding = nullptr);

// Replaces the file at `path` with `text` and one CR LF, in `encoding` (that of the text
// as it was loaded; the default for new text). A character the encoding cannot hold
// exactly refuses the whole text, and the user is told where it is. On failure the user
// is told why, the old file stays as it was, and false comes back.
bool write_source(const Text& path, std::u16string_view text, const SourceEncoding& encoding = {});

}  // namespace core

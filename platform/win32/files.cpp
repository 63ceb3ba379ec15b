// The working folder and text files, through the wide API so that Japanese names work
// whatever the code page.
#include "platform/win32/backend.h"

namespace platform {

using win32::wide;

namespace {

// Closes a handle at the end of its scope.
struct FileHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit FileHandle(HANDLE h) : handle(h) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
    void close() {
        if (valid()) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

Text full_path(const Text& name) {
    const DWORD length = GetFullPathNameW(wide(name), 0, nullptr, nullptr);
    if (length == 0) return name;
    std::wstring buffer(length, L'\0');
    const DWORD written = GetFullPathNameW(wide(name), length, buffer.data(), nullptr);
    return win32::text_of(buffer.c_str(), written);
}

bool write_all(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// Writes the new content to a fresh file beside the target; its name, or nothing when
// the folder takes no new file.
std::optional<Text> write_beside(const Text& target, const std::string& bytes) {
    const Text full = full_path(target);
    const auto slash = full.rfind(u'\\');
    if (slash == Text::npos) return std::nullopt;
    const Text folder = full.substr(0, slash + 1);
    wchar_t temp[MAX_PATH + 1] = {};
    if (folder.size() >= MAX_PATH - 14 || GetTempFileNameW(wide(folder), L"mav", 0, temp) == 0)
        return std::nullopt;
    const Text temp_name = win32::text_of(temp);
    bool ok = false;
    {
        FileHandle file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        ok = file.valid() && write_all(file.handle, bytes) && FlushFileBuffers(file.handle);
    }
    if (!ok) {
        DeleteFileW(temp);
        return std::nullopt;
    }
    return temp_name;
}

FileStatus write_in_place(const Text& name, const std::string& bytes) {
    FileHandle file(CreateFileW(wide(name), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return FileStatus::cannot_write;
    return write_all(file.handle, bytes) ? FileStatus::ok : FileStatus::cannot_write;
}

}  // namespace

Text current_folder() {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, buffer.data());
    return win32::text_of(buffer.c_str(), written);
}

bool set_current_folder(const Text& folder) {
    if (folder.empty()) return false;
    Text target = folder;
    // "C:" alone would mean that drive's remembered folder; a bare drive enters its root.
    if (target.size() == 2 && target[1] == u':') target += u'\\';
    return SetCurrentDirectoryW(wide(target)) != FALSE;
}

bool is_ordinary_file(const Text& name) {
    if (name.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_DEVICE)) == 0;
}

char16_t path_separator() { return u'\\'; }

ReadResult read_text_file(const Text& name) {
    ReadResult result;
    FileHandle file(CreateFileW(wide(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (name.empty() || !file.valid() || !GetFileSizeEx(file.handle, &size)) {
        result.status = FileStatus::cannot_open;
        return result;
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        DWORD got = 0;
        if (!ReadFile(file.handle, bytes.data() + done, want, &got, nullptr)) {
            result.status = FileStatus::cannot_read;
            return result;
        }
        if (got == 0) break;  // the file shrank meanwhile: what is there is the file
        done += got;
    }
    bytes.resize(done);
    result.text = win32::decode_ansi(bytes, &result.encoding.forms);
    return result;
}

// The ANSI code page alone, whatever charset the encoding names.
FileStatus write_text_file(const Text& name, std::initializer_list<std::u16string_view> pieces,
                           const TextEncoding& encoding) {
    const std::optional<std::string> bytes = win32::encode_ansi(pieces, encoding.forms);
    if (!bytes) return FileStatus::unencodable;
    // Whatever stops a write, the file could not be written: the old one stays.
    if (name.empty()) return FileStatus::cannot_write;
    const DWORD attributes = GetFileAttributesW(wide(name));
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return FileStatus::cannot_write;

    if (const std::optional<Text> temp = write_beside(name, *bytes)) {
        // ReplaceFileW keeps the old file's attributes, security and creation time.
        const bool replaced =
            attributes == INVALID_FILE_ATTRIBUTES
                ? MoveFileExW(wide(*temp), wide(name), MOVEFILE_WRITE_THROUGH) != FALSE
                : ReplaceFileW(wide(name), wide(*temp), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                               nullptr, nullptr) != FALSE;
        if (replaced) {
            // ReplaceFileW keeps them on Windows, not under Wine: say it once more.
            if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(wide(name), attributes);
            return FileStatus::ok;
        }
        DeleteFileW(wide(*temp));
    }
    // No file can be made beside it (a read-only folder) or it cannot be replaced (a
    // file another program holds open): write in place, which a failure can cut short.
    return write_in_place(name, *bytes);
}

}  // namespace platform

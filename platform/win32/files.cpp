// The working folder and text files, through the wide API so that Japanese names work
// whatever the code page.
#include "platform/beside.h"
#include "platform/win32/backend.h"

#include <sddl.h>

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

// The form of a full path the API takes at any length: past the classic limit, the
// "\\?\" form, which Windows takes as it stands.
Text any_length(const Text& full) {
    if (full.size() < MAX_PATH - 12 || full.starts_with(u"\\\\?\\") || full.starts_with(u"\\\\.\\"))
        return full;
    if (full.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + full.substr(2);
    return u"\\\\?\\" + full;
}

// A full path handed to the API in the form it takes at any length; lives until the end
// of the call it is made for.
class ApiName {
public:
    explicit ApiName(const Text& full) : text_(any_length(full)) {}
    operator const wchar_t*() const { return wide(text_); }

private:
    Text text_;
};

ApiName api(const Text& full) { return ApiName(full); }

bool exists(const Text& full) { return GetFileAttributesW(api(full)) != INVALID_FILE_ATTRIBUTES; }

// A name beside `full` that is not taken: "~mavo", the process and a counter.
Text name_beside(const Text& full) {
    static unsigned counter = 0;
    const Text folder = full.substr(0, full.rfind(u'\\') + 1);
    wchar_t name[40];
    wsprintfW(name, L"~mavo%lx-%x.tmp", GetCurrentProcessId(), ++counter);
    return folder + win32::text_of(name);
}

bool write_all(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool read_all(HANDLE file, std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + done, want, &got, nullptr)) return false;
        if (got == 0) break;  // the file shrank meanwhile: what is there is the file
        done += got;
    }
    bytes.resize(done);
    return true;
}

bool is_disk_file(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

bool set_end(HANDLE file, std::size_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool rewind(HANDLE file) { return SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) != FALSE; }

// Readable by its creator alone until it takes the old file's place (ReplaceFileW then
// gives it the old file's security): a restricted file's new text is never readable by
// others on the way. No descriptor: the user could not be told.
struct CreatorOnly {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    CreatorOnly() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        alignas(TOKEN_USER) unsigned char buffer[256];
        DWORD size = 0;
        wchar_t* sid = nullptr;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            // Protected (nothing inherited); full access for this user alone.
            const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
            LocalFree(sid);
            if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
                attributes.lpSecurityDescriptor = descriptor;
        }
        CloseHandle(token);
    }
    ~CreatorOnly() {
        if (descriptor) LocalFree(descriptor);
    }
    CreatorOnly(const CreatorOnly&) = delete;
    CreatorOnly& operator=(const CreatorOnly&) = delete;
};

// Writes the new content whole into a fresh file beside the target (not yet in its
// place), hidden, and for an existing target readable by us alone. `not_here`: the folder
// takes no new file; `failed`: it does, but the content did not fit (nothing is left
// behind either way).
Beside write_beside(const Text& temp, std::string_view bytes, bool replacing) {
    CreatorOnly creator_only;
    if (replacing && !creator_only.descriptor) return Beside::failed;
    FileHandle file(CreateFileW(api(temp), GENERIC_WRITE, 0, replacing ? &creator_only.attributes : nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file.valid()) return Beside::not_here;
    const bool ok = write_all(file.handle, bytes) && FlushFileBuffers(file.handle);
    file.close();
    if (ok) return Beside::done;
    DeleteFileW(api(temp));
    return Beside::failed;
}

// The folder where the old bytes of a file written in place are kept until the save
// ends: %LOCALAPPDATA%\Mavo. Empty when there is none.
Text kept_copies_folder() {
    wchar_t local[32768];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, 32768);
    if (length == 0 || length >= 32768) return {};
    const Text folder = win32::text_of(local, length) + u"\\Mavo";
    CreateDirectoryW(api(folder), nullptr);  // there already, most often
    const DWORD attributes = GetFileAttributesW(api(folder));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? folder : Text();
}

// A copy of the old bytes on disk, so that a kill part-way through an in-place save
// loses nothing; deleted once the file is whole again.
class KeptCopy {
public:
    KeptCopy(const Text& target, std::string_view old) {
        const Text folder = kept_copies_folder();
        if (folder.empty()) return;
        static unsigned counter = 0;
        wchar_t suffix[40];
        wsprintfW(suffix, L".%lx-%x.old", GetCurrentProcessId(), ++counter);
        Text name = folder + u'\\' + target.substr(target.rfind(u'\\') + 1).substr(0, 200) + win32::text_of(suffix);
        FileHandle file(CreateFileW(api(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return;
        const bool ok = write_all(file.handle, old) && FlushFileBuffers(file.handle);
        file.close();
        if (ok) {
            path_ = std::move(name);
        } else {
            DeleteFileW(api(name));
        }
    }
    KeptCopy(const KeptCopy&) = delete;
    KeptCopy& operator=(const KeptCopy&) = delete;
    bool made() const { return !path_.empty(); }
    void remove() {
        if (!path_.empty()) DeleteFileW(api(path_));
        path_.clear();
    }

private:
    Text path_;
};

// Where nothing can be written beside the file, or the file has other names (hard links)
// that must see the new text too: the new content goes over the old one. Before a byte
// changes, the old content is kept in memory and in a copy in the user's local application
// data, and put back should any write fail. The file is grown to its new length first, so
// that on a disk that allocates it (NTFS) a lack of room shows before a byte changes.
FileStatus write_in_place(const Text& target, std::string_view bytes) {
    FileHandle file(CreateFileW(api(target), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file.valid() || !is_disk_file(file.handle) || !GetFileSizeEx(file.handle, &size))
        return FileStatus::cannot_write;
    std::string old(static_cast<std::size_t>(size.QuadPart), '\0');
    if (!read_all(file.handle, old)) return FileStatus::cannot_write;
    KeptCopy copy(target, old);
    if (!copy.made()) return FileStatus::cannot_write;
    if (bytes.size() > old.size() && !set_end(file.handle, bytes.size())) {
        set_end(file.handle, old.size());
        copy.remove();
        return FileStatus::cannot_write;
    }
    if (rewind(file.handle) && write_all(file.handle, bytes) && set_end(file.handle, bytes.size()) &&
        FlushFileBuffers(file.handle)) {
        copy.remove();
        return FileStatus::ok;
    }
    // The old bytes fit where they were.
    if (rewind(file.handle) && write_all(file.handle, old) && set_end(file.handle, old.size()) &&
        FlushFileBuffers(file.handle))
        copy.remove();
    return FileStatus::cannot_write;
}

BOOL replace_with_the_system(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
    return ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

win32::ReplaceCall& replace_call() {
    static win32::ReplaceCall call = replace_with_the_system;
    return call;
}

// Puts the temp over the existing target. The old file goes to `backup` on the way, so
// that whatever step fails, the names can be put back. Nothing: the target could not be
// touched at all, and the temp is gone.
std::optional<FileStatus> replace(const Text& target, const Text& temp, DWORD attributes) {
    Text backup = name_beside(target);
    while (exists(backup)) backup = name_beside(target);
    if (replace_call()(api(target), api(temp), api(backup))) {
        DeleteFileW(api(backup));
        // ReplaceFileW keeps them on Windows, not under Wine: say it once more.
        SetFileAttributesW(api(target), attributes);
        return FileStatus::ok;
    }
    if (!exists(target)) {
        if (exists(backup) && MoveFileExW(api(backup), api(target), MOVEFILE_WRITE_THROUGH)) {
            // Replacing failed after the old file moved aside (1177): it is back.
            DeleteFileW(api(temp));
            return FileStatus::cannot_write;
        }
        // The old file is gone (1176): the temp holds the one copy of the new text.
        if (MoveFileExW(api(temp), api(target), MOVEFILE_WRITE_THROUGH)) {
            SetFileAttributesW(api(target), attributes);
            return FileStatus::ok;
        }
        return FileStatus::cannot_write;
    }
    DeleteFileW(api(temp));
    return std::nullopt;
}

}  // namespace

void win32::set_replace_call(ReplaceCall call) { replace_call() = call ? call : replace_with_the_system; }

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

FileKind file_kind(const Text& name) {
    if (name.empty()) return FileKind::missing;
    // A device (NUL, COM1.cpp) may give attributes like a file's: what it opens as tells.
    FileHandle probe(CreateFileW(wide(name), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (probe.valid() && !is_disk_file(probe.handle)) return FileKind::device;
    probe.close();
    const DWORD attributes = GetFileAttributesW(wide(name));
    return attributes == INVALID_FILE_ATTRIBUTES ? FileKind::missing : win32::kind_of(attributes);
}

char16_t path_separator() { return u'\\'; }

FileRead read_file(const Text& name, unsigned long long limit) {
    if (name.empty()) return {FileStatus::cannot_open, {}};
    FileHandle file(CreateFileW(api(full_path(name)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    // A device (NUL, CON, COM1, with any extension) is no file to read.
    if (!file.valid() || !is_disk_file(file.handle) || !GetFileSizeEx(file.handle, &size))
        return {FileStatus::cannot_open, {}};
    if (static_cast<unsigned long long>(size.QuadPart) > limit) return {FileStatus::too_large, {}};
    // Room the text can take over: the core decodes over the bytes, so a 32-bit
    // program's address space holds no second copy.
    FileRead result{FileStatus::ok, FileBytes(static_cast<std::size_t>(size.QuadPart))};
    std::size_t done = 0;
    while (done < result.bytes.room_size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(result.bytes.room_size() - done, 1u << 24));
        DWORD got = 0;
        if (!ReadFile(file.handle, result.bytes.room() + done, want, &got, nullptr)) return {FileStatus::cannot_read, {}};
        if (got == 0) break;  // the file shrank meanwhile: what is there is the file
        done += got;
    }
    result.bytes.set_size(done);
    return result;
}

FileStatus replace_file(const Text& name, std::string_view bytes) {
    // Whatever stops a write, the file could not be written: the old one stays.
    if (name.empty()) return FileStatus::cannot_write;
    const Text target = full_path(name);

    // What is there: nothing, a disk file, or a device (NUL, AUX, COM1.cpp), which is
    // never written.
    FileHandle probe(CreateFileW(api(target), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (probe.valid() && !is_disk_file(probe.handle)) return FileStatus::cannot_write;
    // A file with other names (hard links) stays one file, so every name sees the new
    // text: ReplaceFileW would give this name a new file and leave the others the old.
    BY_HANDLE_FILE_INFORMATION identity{};
    const bool linked = probe.valid() && GetFileInformationByHandle(probe.handle, &identity) &&
                        identity.nNumberOfLinks > 1 && !(identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    probe.close();
    const DWORD attributes = GetFileAttributesW(api(target));
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)))
        return FileStatus::cannot_write;
    const bool is_new = attributes == INVALID_FILE_ATTRIBUTES;
    if (linked) return write_in_place(target, bytes);

    Text temp = name_beside(target);
    Beside beside = write_beside(temp, bytes, !is_new);
    while (beside == Beside::not_here && GetLastError() == ERROR_FILE_EXISTS)
        beside = write_beside(temp = name_beside(target), bytes, !is_new);
    if (beside == Beside::failed) return FileStatus::cannot_write;
    // Made by us: whatever leaves this function, running out of memory included, takes it
    // along if it is still there (a save that succeeded has moved it into place).
    struct Temp {
        Text api_name;
        ~Temp() {
            if (!api_name.empty()) DeleteFileW(wide(api_name));
        }
    } made{beside == Beside::done ? any_length(temp) : Text()};
    if (beside == Beside::done) {
        if (is_new) {
            if (MoveFileExW(api(temp), api(target), MOVEFILE_WRITE_THROUGH)) {
                SetFileAttributesW(api(target), FILE_ATTRIBUTE_NORMAL);  // no longer hidden
                return FileStatus::ok;
            }
            DeleteFileW(api(temp));
            return FileStatus::cannot_write;
        }
        if (const std::optional<FileStatus> replaced = replace(target, temp, attributes)) return *replaced;
    }
    // Nothing can be made beside it (a folder that takes no new file), or it cannot be
    // replaced (a file another program holds open, deleting not shared): over the old
    // content, which is put back on failure. A new file cannot be made there either.
    if (is_new) return FileStatus::cannot_write;
    return write_in_place(target, bytes);
}

}  // namespace platform

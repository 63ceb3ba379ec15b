// The working folder, files, and the steps a save is made of (core/save.cpp has the plan),
// through the wide API so that Japanese names work whatever the code page.
#include "platform/win32/backend.h"
#include "platform/win32/folders.h"
#include "platform/win32/system_calls.h"

#include <sddl.h>

#include <memory>

namespace platform {

using win32::failed_because;
using win32::failed_with;
using win32::failed_with_last_error;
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

// A name Windows takes as a device whatever folder it is in (NUL, CON, con., COM1.h): its
// full path is the device's own, "\\.\NUL". Such a name is refused as a device before
// it is opened: opened, some (CON) give only an invalid handle.
bool names_a_device(const Text& name) {
    return !name.starts_with(u"\\\\.\\") && full_path(name).starts_with(u"\\\\.\\");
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
    const Text folder = full.substr(0, full.rfind(u'\\') + 1);
    return folder + u"~mavo" + win32::random_letters(16) + u".tmp";
}

bool is_disk_file(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

// Why `path` could not be opened as a file, the system's `error` in hand: Windows refuses a
// folder opened as a file with "access denied", which would send the user looking for
// rights.
Failure opening_failure(const ApiName& path, DWORD error) {
    const DWORD attributes = GetFileAttributesW(path);
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {Reason::folder, static_cast<int>(error)};
    return {win32::reason_of(error), static_cast<int>(error)};
}

}  // namespace

// The host's open file: a handle.
struct OpenFile {
    HANDLE handle;
};

// A temp's name, in the form the API takes, kept before the file is made so that removing
// it needs no memory.
struct TempName {
    Text path;
};

namespace {

HANDLE handle_of(const OpenFile& file) { return file.handle; }

// Owns `handle` from here: closed should its holder not be made.
File opened(HANDLE handle) {
    try {
        return File(new OpenFile{handle});
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
}

bool seek(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
}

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

bool same_identity(const BY_HANDLE_FILE_INFORMATION& info, const SaveTarget& target) {
    return info.dwVolumeSerialNumber == target.identity[0] &&
           ((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == target.identity[1];
}

}  // namespace

// ---- The steps of a save

bool close_file(OpenFile* file) noexcept {
    if (!file) return true;
    const HANDLE handle = file->handle;
    delete file;
    return CloseHandle(handle) || failed_with_last_error();
}

void remove_temp(TempName* name, bool keep) noexcept {
    if (name && !keep) {
        const DWORD error = GetLastError();  // why a step failed is asked after this
        DeleteFileW(wide(name->path));
        SetLastError(error);
    }
    delete name;
}

std::optional<SaveTarget> save_target(const Text& name) {
    if (name.empty()) return failed_with(ERROR_FILE_NOT_FOUND), std::nullopt;
    if (names_a_device(name)) return failed_because(Reason::device), std::nullopt;
    SaveTarget target;
    target.path = full_path(name);
    // What is there: nothing, a disk file, or a device (NUL, AUX, COM1.cpp), which is
    // never written.
    FileHandle probe(CreateFileW(api(target.path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (probe.valid() && !is_disk_file(probe.handle)) return failed_because(Reason::device), std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = probe.valid() && GetFileInformationByHandle(probe.handle, &info);
    probe.close();
    const DWORD attributes = GetFileAttributesW(api(target.path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return target;  // a new file
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return failed_because(Reason::folder), std::nullopt;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return failed_because(Reason::device), std::nullopt;
    if (attributes & FILE_ATTRIBUTE_READONLY) return failed_because(Reason::read_only), std::nullopt;
    target.exists = true;
    // Another user's file stays theirs: a file we made in its place would be ours.
    target.other_owner = win32::system::owned_by_another(api(target.path));
    if (known) {
        target.links = info.nNumberOfLinks;
        target.identity[0] = info.dwVolumeSerialNumber;
        target.identity[1] = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
    return target;
}

namespace {

// The file just made, with its holder made before it (`file`): nothing here may fail, or
// the file would be left behind.
void hold(OpenTemp& temp, std::unique_ptr<OpenFile> file, HANDLE handle, std::unique_ptr<TempName> name) {
    temp.name.reset(name.release());
    file->handle = handle;
    temp.file.reset(file.release());
}

}  // namespace

Made create_beside(const SaveTarget& target, bool private_to_creator, OpenTemp& temp) {
    CreatorOnly creator_only;
    if (private_to_creator && !creator_only.descriptor) return failed_with(ERROR_ACCESS_DENIED), Made::failed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = std::make_unique<TempName>(TempName{any_length(name_beside(target.path))});
        auto file = std::make_unique<OpenFile>(OpenFile{INVALID_HANDLE_VALUE});
        HANDLE handle = CreateFileW(wide(name->path), GENERIC_WRITE, 0, private_to_creator ? &creator_only.attributes : nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            hold(temp, std::move(file), handle, std::move(name));
            return Made::made;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS) return failed_with(error), Made::folder_takes_none;
    }
    return failed_with(ERROR_FILE_EXISTS), Made::failed;
}

bool write_at(OpenFile& file, std::uint64_t offset, std::string_view bytes, std::size_t* written) {
    std::size_t done = 0;
    if (seek(handle_of(file), offset)) {
        while (done < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
            DWORD now = 0;
            if (!WriteFile(handle_of(file), bytes.data() + done, chunk, &now, nullptr)) {
                failed_with_last_error();
                break;
            }
            if (now == 0) {
                failed_with(ERROR_DISK_FULL);  // nothing taken, nothing said: no room
                break;
            }
            done += now;
        }
    } else {
        failed_with_last_error();
    }
    if (written) *written = done;
    return done == bytes.size();
}

bool flush_file(OpenFile& file) { return FlushFileBuffers(handle_of(file)) || failed_with_last_error(); }

bool set_file_length(OpenFile& file, std::uint64_t length) {
    return (seek(handle_of(file), length) && SetEndOfFile(handle_of(file))) || failed_with_last_error();
}

std::optional<std::string> read_whole(OpenFile& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(file), &size) || !seek(handle_of(file), 0)) return failed_with_last_error(), std::nullopt;
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        DWORD got = 0;
        if (!ReadFile(handle_of(file), bytes.data() + done, want, &got, nullptr))
            return failed_with_last_error(), std::nullopt;
        if (got == 0) break;  // the file shrank meanwhile: what is there is the file
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

// ReplaceFileW gives the new file the old one's security, and the attributes are given
// back once it is in place.
bool give_identity(OpenTemp&, const SaveTarget&) { return true; }

Placed put_in_place(ClosedTemp& temp_file, const SaveTarget& target) {
    const Text temp = temp_file.name()->path;  // a copy: keeping the temp forgets its name
    if (!target.exists) {
        if (!MoveFileExW(wide(temp), api(target.path), MOVEFILE_WRITE_THROUGH))
            return failed_with_last_error(), Placed::failed;
        temp_file.keep();  // it is the file now
        SetFileAttributesW(api(target.path), FILE_ATTRIBUTE_NORMAL);  // no longer hidden
        return Placed::done;
    }
    const DWORD attributes = GetFileAttributesW(api(target.path));
    // The old file goes to `backup` on the way, so that whatever step fails, the names can
    // be put back; hidden first, as the temp is, so that no listing shows it there.
    Text backup = name_beside(target.path);
    while (exists(backup)) backup = name_beside(target.path);
    SetFileAttributesW(api(target.path), attributes | FILE_ATTRIBUTE_HIDDEN);
    const bool replaced = win32::system::replace_file(api(target.path), wide(temp), api(backup));
    // Why it was not, before the calls below set another number.
    if (!replaced) failed_with_last_error();
    if (replaced) {
        temp_file.keep();
        DeleteFileW(api(backup));
        // ReplaceFileW carries the old attributes over on Windows, not under Wine: the old
        // file's own, not hidden, either way.
        SetFileAttributesW(api(target.path), attributes);
        return Placed::done;
    }
    if (exists(target.path)) {  // 1175, or 1176 with a backup name: as it was
        SetFileAttributesW(api(target.path), attributes);
        return Placed::untouched;
    }
    if (exists(backup) && MoveFileExW(api(backup), api(target.path), MOVEFILE_WRITE_THROUGH)) {
        SetFileAttributesW(api(target.path), attributes);
        return Placed::failed;  // 1177: the old file had moved aside, and is back
    }
    // The old file is gone: the temp holds the one copy of the text.
    if (!MoveFileExW(wide(temp), api(target.path), MOVEFILE_WRITE_THROUGH)) return failed_with_last_error(), Placed::failed;
    temp_file.keep();
    SetFileAttributesW(api(target.path), attributes);
    return Placed::done;
}

// MOVEFILE_WRITE_THROUGH and ReplaceFileW have put the names on the disk.
void flush_folder(const SaveTarget&) {}

File open_in_place(const SaveTarget& target) {
    FileHandle file(CreateFileW(api(target.path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        win32::failed(opening_failure(api(target.path), error));
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.handle, &info)) return failed_with_last_error(), File();
    // Another program put something else in its place meanwhile.
    if (!is_disk_file(file.handle) || !same_identity(info, target)) return failed_because(Reason::in_use), File();
    File open = opened(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
    return open;
}

Text kept_copies_folder(Text* wanted) {
    // %LOCALAPPDATA%\Mavo.
    if (wanted) wanted->clear();
    wchar_t local[32768];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, 32768);
    if (length == 0 || length >= 32768) return failed_with(ERROR_PATH_NOT_FOUND), Text();
    const Text folder = win32::text_of(local, length) + u"\\Mavo";
    if (wanted) *wanted = folder;
    // There already, most often; why it could not be made tells more than its absence.
    const DWORD not_made =
        CreateDirectoryW(api(folder), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? 0 : GetLastError();
    const DWORD attributes = GetFileAttributesW(api(folder));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return not_made != 0 ? failed_with(not_made) : failed_with_last_error(), Text();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return failed_with(ERROR_PATH_NOT_FOUND), Text();
    return folder;
}

bool create_private(const Text& path, OpenTemp& file) {
    // In the user's own local application data, which is the user's alone.
    auto name = std::make_unique<TempName>(TempName{any_length(path)});
    auto held = std::make_unique<OpenFile>(OpenFile{INVALID_HANDLE_VALUE});
    HANDLE handle = CreateFileW(wide(name->path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed_with_last_error();
    hold(file, std::move(held), handle, std::move(name));
    return true;
}

// ---- The working folder and files

Text current_folder() {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, buffer.data());
    return win32::text_of(buffer.c_str(), written);
}

bool set_current_folder(const Text& folder) {
    if (folder.empty()) return failed_with(ERROR_PATH_NOT_FOUND);
    Text target = folder;
    // "C:" alone would mean that drive's remembered folder; a bare drive enters its root.
    if (target.size() == 2 && target[1] == u':') target += u'\\';
    // Within the drive list's limit: a folder on a share that stopped answering must not
    // hold the window. Its attributes are asked for, as they ask its server: under Wine
    // that look is the asking thread's own, where an opening is also made by the
    // wineserver, whose wait on a stalled mount would hold every Wine program.
    const Text full = full_path(target);
    if (!win32::ask_in_time<DWORD>(full, [full](auto) { return GetFileAttributesW(wide(full)); })) return false;
    // Entered here, never by the asking thread: an entering given up on cannot land later,
    // behind the user's back. The folder answered a moment ago; its own failures (missing,
    // no rights, a file) come from here as ever.
    return SetCurrentDirectoryW(wide(full)) || failed_with_last_error();
}

FileKind file_kind(const Text& name) {
    if (name.empty()) return FileKind::missing;
    if (names_a_device(name)) return FileKind::device;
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
    auto refused = [](FileStatus status, Failure why) { return FileRead{status, why, {}}; };
    auto refused_by_system = [&refused](FileStatus status) {
        const DWORD error = GetLastError();
        return refused(status, {win32::reason_of(error), static_cast<int>(error)});
    };
    if (name.empty()) return refused(FileStatus::cannot_open, {Reason::not_found, ERROR_FILE_NOT_FOUND});
    if (names_a_device(name)) return refused(FileStatus::cannot_open, {Reason::device, 0});
    const ApiName path = api(full_path(name));
    FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        return refused(FileStatus::cannot_open, opening_failure(path, error));
    }
    // A device (NUL, CON, COM1, with any extension) is no file to read.
    if (!is_disk_file(file.handle)) return refused(FileStatus::cannot_open, {Reason::device, 0});
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle, &size)) return refused_by_system(FileStatus::cannot_open);
    if (static_cast<unsigned long long>(size.QuadPart) > limit)
        return refused(FileStatus::too_large, {Reason::too_large, 0});
    // Room the text can take over: the core decodes over the bytes, so a 32-bit
    // program's address space holds no second copy.
    FileRead result{FileStatus::ok, {}, text::FileBytes(static_cast<std::size_t>(size.QuadPart))};
    std::size_t done = 0;
    while (done < result.bytes.room_size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(result.bytes.room_size() - done, 1u << 24));
        DWORD got = 0;
        if (!ReadFile(file.handle, result.bytes.room() + done, want, &got, nullptr))
            return refused_by_system(FileStatus::cannot_read);
        if (got == 0) break;  // the file shrank meanwhile: what is there is the file
        done += got;
    }
    result.bytes.set_size(done);
    return result;
}

}  // namespace platform

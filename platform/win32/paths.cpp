// A name as a full path, as Windows takes it in a folder: drives, "\\server\share", "." and "..".
#include "platform/win32/backend.h"

namespace platform {

namespace {

// A full path with its "." and ".." parts taken out, as Windows takes them.
Text full_form(const Text& path) {
    const DWORD length = GetFullPathNameW(win32::wide(path), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring buffer(length, L'\0');
    const DWORD written = GetFullPathNameW(win32::wide(path), length, buffer.data(), nullptr);
    if (written == 0 || written >= length) return path;
    return win32::text_of(buffer.c_str(), written);
}

// The same, but a name Windows takes as a device (nul.cpp, CON, con.) keeps its folder and
// its name as the user gave them, not the device's own path ("\\.\nul"): that is the
// name the user chose and will read in a message.
Text normalised(const Text& path) {
    const Text full = full_form(path);
    if (!full.starts_with(u"\\\\.\\") || path.starts_with(u"\\\\.\\")) return full;
    const std::size_t last = path.rfind(u'\\');
    if (last == Text::npos || last == 0) return path;
    const Text folder = full_form(path.substr(0, last == 2 && path[1] == u':' ? 3 : last));
    return (folder.ends_with(u'\\') ? folder : folder + u'\\') + path.substr(last + 1);
}

bool is_drive(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The part of a full folder that names its drive: "C:", or "\\server\share".
Text drive_of(const Text& folder) {
    if (folder.size() >= 2 && is_drive(folder[0]) && folder[1] == u':') return folder.substr(0, 2);
    if (folder.starts_with(u"\\\\")) {
        const std::size_t server_end = folder.find(u'\\', 2);
        if (server_end == Text::npos) return folder;
        return folder.substr(0, folder.find(u'\\', server_end + 1));
    }
    return {};
}

}  // namespace

Text absolute_path(const Text& name, const Text& folder) {
    if (name.empty()) return name;
    // "\\server\share\a.cpp", "C:\a.cpp": full already.
    if (name.starts_with(u"\\\\") || (name.size() >= 3 && is_drive(name[0]) && name[1] == u':' && name[2] == u'\\'))
        return normalised(name);
    // "\a.cpp": at the root of the folder's drive.
    if (name.starts_with(u'\\')) return normalised(drive_of(folder) + name);
    const Text base = folder.ends_with(u'\\') ? folder : folder + u'\\';
    if (name.size() >= 2 && is_drive(name[0]) && name[1] == u':') {
        // "D:a.cpp": in the folder when that is on drive D, else in drive D's own folder.
        const Text drive = drive_of(folder);
        if (drive.size() == 2 && (drive[0] | 0x20) == (name[0] | 0x20)) return normalised(base + name.substr(2));
        return normalised(name);
    }
    return normalised(base + name);
}

}  // namespace platform

// The drive, folder and file lists: plain COMBOBOX and LISTBOX controls that we fill.
#include <algorithm>

#include "platform/win32/backend.h"
#include "platform/win32/folders.h"

namespace platform::win32 {

namespace {

// How far each level of the folder tree is indented.
constexpr std::u16string_view indent = u"  ";

Text full_folder(const Text& folder) {
    // "D:" alone means the folder that drive was last in, as the user left it.
    const DWORD length = GetFullPathNameW(wide(folder), 0, nullptr, nullptr);
    if (length == 0) return {};
    std::wstring buffer(length, L'\0');
    const DWORD written = GetFullPathNameW(wide(folder), length, buffer.data(), nullptr);
    Text full = text_of(buffer.c_str(), written);
    // No separator at the end, except at a drive's root ("C:\").
    while (full.size() > 3 && full.back() == u'\\') full.pop_back();
    return full;
}

bool less_ignoring_case(const Text& a, const Text& b) {
    return CompareStringOrdinal(wide(a), static_cast<int>(a.size()), wide(b), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

struct Listing {
    bool readable = false;
    Failure why;  // unless readable
    std::vector<Text> folders;
    std::vector<Text> files;
};

Listing unreadable(DWORD error) { return {false, {reason_of(error), static_cast<int>(error)}, {}, {}}; }

// What a folder holds, without hidden and system entries, read by a thread that may wait
// on it long after `deadline`. Its attributes first: under Wine that look is the thread's
// own, where the search below is also opened by the wineserver, whose wait on a stalled
// mount would hold every Wine program; so past the deadline it is not made.
Listing read_listing(const Text& folder, std::chrono::steady_clock::time_point deadline) {
    const DWORD attributes = GetFileAttributesW(wide(folder));
    if (attributes == INVALID_FILE_ATTRIBUTES) return unreadable(GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {false, {Reason::not_found, ERROR_DIRECTORY}, {}, {}};
    if (std::chrono::steady_clock::now() >= deadline) return unreadable(ERROR_SEM_TIMEOUT);
    Text pattern = folder;
    if (pattern.back() != u'\\') pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(wide(pattern), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty root has not even "." to show.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Listing{true, {}, {}, {}} : unreadable(error);
    }
    Listing listing{true, {}, {}, {}};
    do {
        const Text name = text_of(found.cFileName);
        if (name == u"." || name == u"..") continue;
        switch (kind_of(found.dwFileAttributes)) {
            case FileKind::folder: listing.folders.push_back(name); break;
            case FileKind::ordinary: listing.files.push_back(name); break;
            default: break;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(listing.folders.begin(), listing.folders.end(), less_ignoring_case);
    std::sort(listing.files.begin(), listing.files.end(), less_ignoring_case);
    return listing;
}

// The listing of `folder`, within the drive list's limit: a folder on a share that stopped
// answering must not hold the window. Not readable: why is recorded.
Listing list_folder(const Text& folder) {
    auto listing = ask_in_time<Listing>(folder, [folder](auto deadline) { return read_listing(folder, deadline); });
    if (!listing) return {};
    if (!listing->readable) failed(listing->why);
    return std::move(*listing);
}

void fill_list(HWND list, UINT reset, UINT add, const std::vector<Text>& lines) {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, reset, 0, 0);
    for (const Text& line : lines) SendMessageW(list, add, 0, reinterpret_cast<LPARAM>(wide(line)));
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

Text repeated_indent(std::size_t level) {
    Text text;
    for (std::size_t i = 0; i < level; ++i) text += indent;
    return text;
}

// How much of a full folder path is its root: "C:\" (3), or "\\server\share" of a
// network folder; 0 for what the lists cannot show (a "\\?\" or device path, a
// server without a share). Both lists show exactly the folders that have a root, so a
// click in the file list always composes the folder the folder list shows.
std::size_t root_length(const Text& full) {
    if (full.size() >= 3 && full[1] == u':' && full[2] == u'\\') return 3;
    if (!full.starts_with(u"\\\\") || full.starts_with(u"\\\\?\\") || full.starts_with(u"\\\\.\\"))
        return 0;
    const std::size_t server_end = full.find(u'\\', 2);
    if (server_end == Text::npos || server_end == 2 || server_end + 1 >= full.size()) return 0;
    const std::size_t share_end = full.find(u'\\', server_end + 1);
    if (share_end == server_end + 1) return 0;
    return share_end == Text::npos ? full.size() : share_end;
}

}  // namespace

FolderTree folder_tree(const Text& full, const std::vector<Text>& subfolders) {
    FolderTree tree;
    const std::size_t root = root_length(full);
    if (root == 0) return tree;
    // The path from the root down to the folder, then its subfolders one level deeper.
    Text path = full.substr(0, root);
    tree.lines.push_back(path);
    tree.paths.push_back(path);
    std::size_t level = 0;
    std::size_t start = full[root - 1] == u'\\' ? root : root + 1;
    while (start < full.size()) {
        std::size_t end = full.find(u'\\', start);
        if (end == Text::npos) end = full.size();
        const Text name = full.substr(start, end - start);
        if (path.back() != u'\\') path += u'\\';
        path += name;
        ++level;
        tree.lines.push_back(repeated_indent(level) + name);
        tree.paths.push_back(path);
        start = end + 1;
    }
    tree.current = tree.lines.size() - 1;
    for (const Text& name : subfolders) {
        tree.lines.push_back(repeated_indent(level + 1) + name);
        tree.paths.push_back(full.back() == u'\\' ? full + name : full + u'\\' + name);
    }
    return tree;
}

void fill_drive_list(Control& control) {
    wchar_t buffer[512] = {};
    const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(buffer)), buffer);
    std::vector<Text> drives;
    for (const wchar_t* p = buffer; p < buffer + length && *p; p += wcslen(p) + 1) {
        // "c:", as the drive list has always shown drives.
        drives.push_back(Text{static_cast<char16_t>(towlower(static_cast<wint_t>(p[0]))), u':'});
    }
    fill_list(control.hwnd, CB_RESETCONTENT, CB_ADDSTRING, drives);
    const Text here = current_folder();
    if (here.size() >= 2 && here[1] == u':') set_drive(&control, here.substr(0, 2));
}

bool fill_folder_list(Control& control, const Text& folder) {
    if (folder.empty()) return failed_with(ERROR_PATH_NOT_FOUND);
    const Text full = full_folder(folder);
    if (root_length(full) == 0) return failed_with(ERROR_BAD_PATHNAME);
    const Listing listing = list_folder(full);
    if (!listing.readable) return false;
    FolderTree tree = folder_tree(full, listing.folders);
    fill_list(control.hwnd, LB_RESETCONTENT, LB_ADDSTRING, tree.lines);
    SendMessageW(control.hwnd, LB_SETCURSEL, tree.current, 0);
    control.item_paths = std::move(tree.paths);
    control.folder = full;
    return true;
}

bool fill_file_list(Control& control, const Text& folder) {
    if (folder.empty()) return failed_with(ERROR_PATH_NOT_FOUND);
    const Text full = full_folder(folder);
    if (root_length(full) == 0) return failed_with(ERROR_BAD_PATHNAME);
    const Listing listing = list_folder(full);
    if (!listing.readable) return false;
    fill_list(control.hwnd, LB_RESETCONTENT, LB_ADDSTRING, listing.files);
    control.folder = full;
    return true;
}

void folder_list_open_selected(Control& control) {
    const LRESULT index = SendMessageW(control.hwnd, LB_GETCURSEL, 0, 0);
    if (index < 0 || static_cast<std::size_t>(index) >= control.item_paths.size()) return;
    const Text before = control.folder;
    const Text chosen = control.item_paths[static_cast<std::size_t>(index)];
    if (!fill_folder_list(control, chosen)) {
        const Failure why = last_failure();
        // The line of the folder shown stays the highlighted one.
        for (std::size_t i = 0; i < control.item_paths.size(); ++i) {
            if (control.item_paths[i] != before) continue;
            SendMessageW(control.hwnd, LB_SETCURSEL, i, 0);
            break;
        }
        std::function<void(const Text&, const Failure&)> refused = control.refused;
        if (refused) refused(chosen, why);
        return;
    }
    if (control.folder != before) {
        std::function<void()> change = control.change;
        if (change) change();
    }
}

}  // namespace platform::win32

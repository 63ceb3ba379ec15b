/*
 * Wraps two file calls: one puts a replacement file in place of another through ReplaceFileW,
 * moving the old one to a backup name; the other compares a file's owner with this process's token
 * user and default owner.
 */
#include "platform/win32/system_calls.h"

#include <aclapi.h>

namespace platform::win32::system {

BOOL replace_file(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
    return ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

bool owned_by_another(const wchar_t* path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Returns false when the owner cannot be read.
    if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return false;
    bool another = false;
    HANDLE token = nullptr;
    if (owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        // If either token record outgrows its 256 bytes, GetTokenInformation fails and the answer
        // stays false.
        alignas(TOKEN_USER) unsigned char user[256];
        alignas(TOKEN_OWNER) unsigned char owner_of_new[256];
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
            GetTokenInformation(token, TokenOwner, owner_of_new, sizeof owner_of_new, &size))
            another = !EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) &&
                      !EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(owner_of_new)->Owner);
        CloseHandle(token);
    }
    // The owner SID points into the descriptor, so the descriptor is freed only after the
    // comparisons.
    LocalFree(descriptor);
    return another;
}

}  // namespace platform::win32::system

// The Windows calls a test must be able to make fail in ways Wine never does: a seam at
// link time. The programs link the system's own (system_calls.cpp, library
// mavo_win32_system_calls); a test program may link stand-ins instead
// (tests/support/win32/system_call_stand_ins.cpp). Nothing is swapped at run time.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform::win32::system {

// ReplaceFileW, with the old file moved to `backup` on the way.
BOOL replace_file(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);

// Whether the file's owner is someone else than the saver: neither the user nor the owner
// the user's new files get (an administrator's may be the Administrators group). False
// where it cannot be told (Wine keeps no owners).
bool owned_by_another(const wchar_t* path);

}  // namespace platform::win32::system

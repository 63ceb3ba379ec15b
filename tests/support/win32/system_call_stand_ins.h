// Stand-ins for the Windows calls of platform/win32/system_calls.h, for a test program that
// links system_call_stand_ins.cpp in place of the system's: each calls the system unless a
// test has put its own in.
#pragma once

#include "platform/win32/system_calls.h"

namespace win32_tests {

// Not "ReplaceFile": windows.h makes that name a macro for ReplaceFileW.
using ReplaceFileCall = BOOL (*)(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);
// nullptr: ReplaceFileW again.
void stand_in_for_replace_file(ReplaceFileCall call);

// While set, every file counts as another user's, as it would on Windows for a file another
// user made (Wine keeps no owners).
void pretend_files_are_anothers(bool anothers);

}  // namespace win32_tests

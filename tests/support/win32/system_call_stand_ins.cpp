/*
 * Routes the backend's replace_file and owned_by_another through switches a test can set.
 * replace_file calls whatever stand_in_for_replace_file last installed, or else ReplaceFileW with
 * merge errors ignored. owned_by_another answers, for any path, with the flag
 * pretend_files_are_anothers last set, which is false until then.
 */
#include "tests/support/win32/system_call_stand_ins.h"

namespace {

BOOL the_systems_replace_file(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
    return ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

win32_tests::ReplaceFileCall replace_call = the_systems_replace_file;
bool files_are_anothers = false;

}  // namespace

namespace win32_tests {

// A null call puts the system's ReplaceFileW back, so replace_call is never null.
void stand_in_for_replace_file(ReplaceFileCall call) { replace_call = call ? call : the_systems_replace_file; }

void pretend_files_are_anothers(bool anothers) { files_are_anothers = anothers; }

}  // namespace win32_tests

namespace platform::win32::system {

BOOL replace_file(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
    return replace_call(replaced, replacement, backup);
}

bool owned_by_another(const wchar_t*) { return files_are_anothers; }

}  // namespace platform::win32::system

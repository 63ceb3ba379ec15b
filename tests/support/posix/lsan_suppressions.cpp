// glibc loses the search path it builds from LOCPATH each time a locale is looked up
// there (argz_add_sep in _nl_find_locale). Only these tests set LOCPATH, to reach a
// locale they compiled; the leak is glibc's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

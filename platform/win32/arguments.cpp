// The program's arguments and full paths, through the wide API: a Japanese name dropped on
// the program arrives whole, whatever the code page.
#include "platform/win32/backend.h"

#include <shellapi.h>

namespace platform {

std::vector<Text> win32::arguments_of(const wchar_t* command_line) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(command_line, &count);
    if (!words) return {};
    std::vector<Text> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(text_of(words[i]));
    LocalFree(words);
    return arguments;
}

std::vector<Text> program_arguments() { return win32::program().arguments; }

Text absolute_path(const Text& name) {
    const DWORD length = GetFullPathNameW(win32::wide(name), 0, nullptr, nullptr);
    if (length == 0) return name;
    std::wstring buffer(length, L'\0');
    const DWORD written = GetFullPathNameW(win32::wide(name), length, buffer.data(), nullptr);
    if (written == 0 || written >= length) return name;
    return win32::text_of(buffer.c_str(), written);
}

}  // namespace platform

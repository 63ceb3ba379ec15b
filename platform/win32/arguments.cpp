// The program's arguments, through the wide API: a Japanese name dropped on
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

}  // namespace platform

// The ANSI code page in force: the character set of text that carries none of its own.
#include "platform/win32/backend.h"

#include <string>

namespace platform {

std::string default_charset() {
    const UINT code_page = GetACP();
    if (code_page == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(code_page);
}

}  // namespace platform

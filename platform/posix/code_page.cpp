// The locale's character set: the one of text that carries none of its own.
#include "platform/platform.h"

#include <langinfo.h>
#include <locale.h>

namespace platform {

std::string default_charset() {
    // The environment's LC_CTYPE, read without touching this process's locale (which
    // other threads of a toolkit may be using).
    std::string charset;
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        charset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    }
    // The C locale, or one that is not installed, means plain ASCII, which would refuse
    // every Japanese character: UTF-8 there, as Qt 6 and Python take it.
    if (charset.empty() || charset == "ANSI_X3.4-1968") return "UTF-8";
    return charset;
}

}  // namespace platform

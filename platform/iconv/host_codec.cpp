// The host's text codec of platform.h, where iconv is the codec (POSIX and the fake).
#include "platform/iconv/codec.h"
#include "platform/platform.h"

namespace platform {

Text decode(FileBytes&& bytes, const std::string& charset, std::vector<UnusualCode>* unusual) {
    return codec::decode(std::move(bytes), charset, unusual);
}

bool encode(std::u16string_view text, const std::string& charset, std::string& out) {
    return codec::encode(text, charset, out);
}

}  // namespace platform

// The codec's general path, for tests that hold the fast one against it.
#pragma once

#include <string>
#include <string_view>


namespace platform::codec {

// decode and encode through iconv alone, whatever the charset.
std::u16string decode_with_iconv(std::string_view bytes, const std::string& charset);
bool encode_with_iconv(std::u16string_view text, const std::string& charset, std::string& out);

// True when code page 932 runs through the tables read from iconv (false: iconv alone,
// because the converter was not shaped as they expect).
bool uses_cp932_tables();

}  // namespace platform::codec

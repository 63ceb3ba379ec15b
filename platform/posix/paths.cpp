// A name as a full path, on POSIX: relative names are taken in the working folder.
#include "platform/platform.h"

namespace platform {

Text absolute_path(const Text& name, const Text& folder) {
    if (name.empty() || name.starts_with(u'/')) return name;
    Text path = folder;
    // "." and empty parts add nothing; ".." stays, for the system to follow past links.
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find(u'/', start);
        if (end == Text::npos) end = name.size();
        const std::u16string_view part = std::u16string_view(name).substr(start, end - start);
        if (!part.empty() && part != u".") {
            if (!path.ends_with(u'/')) path += u'/';
            path += part;
        }
        start = end + 1;
    }
    return path;
}

}  // namespace platform

// The terminal, and the xterm's faces (terminal.h): fontconfig finds them, Xlib's resource
// manager reads the user's resources the way xterm's toolkit does.
#include "platform/linux/terminal.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/backend.h"

namespace platform::terminal {

namespace {

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The family of the face fontconfig gives for `pattern` in `config`, as fc-match does;
// with `lang`, only a face that has that language. Nothing when there is none.
std::optional<std::string> family_matching(FcConfig* config, const char* pattern, const char* lang) {
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!wanted) return std::nullopt;
    FcConfigSubstitute(config, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(config, wanted, &result);
    FcPatternDestroy(wanted);
    if (!found) return std::nullopt;
    // A match is the nearest face, not one that has what was asked: the language is
    // checked on what came back.
    FcLangSet* languages = nullptr;
    const bool has_language =
        !lang || (FcPatternGetLangSet(found, FC_LANG, 0, &languages) == FcResultMatch &&
                  FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(lang)) != FcLangDifferentLang);
    FcChar8* family = nullptr;
    std::optional<std::string> name;
    if (has_language && FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch && family && *family)
        name = reinterpret_cast<const char*>(family);
    FcPatternDestroy(found);
    return name;
}

// A family as xterm's face option reads it (a fontconfig pattern): the characters that
// would start a size, a property or another family are escaped, so a name is only ever a
// family.
std::string as_pattern(const std::string& family) {
    std::string escaped;
    for (char c : family) {
        if (c == '\\' || c == '-' || c == ':' || c == ',') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// An ordinary file's text; nothing for anything else (a FIFO would never end).
std::string text_of_file(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string home() {
    const char* value = std::getenv("HOME");
    return value ? value : "";
}

}  // namespace

std::optional<Faces> installed_faces() {
    // A configuration of our own, freed after (10 to 20 ms from fontconfig's cache): the
    // one the process shares (Qt's) is left as it is, and nothing stays behind.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<Faces> faces;
    if (std::optional<std::string> japanese = family_matching(config, "monospace:lang=ja", "ja")) {
        // The Latin face asked for in English: in a Japanese locale plain "monospace" is
        // the Japanese face, whose Latin letters xterm would draw two cells wide.
        const std::optional<std::string> latin = family_matching(config, "monospace:lang=en", nullptr);
        faces = Faces{latin ? *latin : *japanese, *japanese};
    }
    FcConfigDestroy(config);
    return faces;
}

std::string user_resources() {
    std::string text;
    bool from_the_display = false;
    if (Display* display = ::XOpenDisplay(nullptr)) {
        if (const char* loaded = ::XResourceManagerString(display)) {
            text = loaded;
            from_the_display = true;
        }
        if (char* screen = ::XScreenResourceString(DefaultScreenOfDisplay(display))) {
            text += "\n";
            text += screen;
            ::XFree(screen);
        }
        ::XCloseDisplay(display);
    }
    if (!from_the_display && !home().empty()) text += "\n" + text_of_file(home() + "/.Xdefaults");
    const char* environment = std::getenv("XENVIRONMENT");
    if (environment && *environment) {
        text += "\n" + text_of_file(environment);
    } else if (!home().empty()) {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            text += "\n" + text_of_file(home() + "/.Xdefaults-" + host);
    }
    return text;
}

bool user_sets_faces(const std::string& resources, const std::string& name) {
    ::XrmInitialize();
    XrmDatabase database = ::XrmGetStringDatabase(resources.c_str());
    if (!database) return false;
    bool set = false;
    // uxterm (and lxterm in a UTF-8 locale) runs xterm with the class UXTerm.
    for (const char* application_class : {"XTerm", "UXTerm"}) {
        for (const char* resource : {"faceName", "faceNameDoublesize"}) {
            std::string class_name = resource;
            class_name[0] = 'F';
            char* type = nullptr;
            XrmValue value{};
            if (::XrmGetResource(database, (name + ".vt100." + resource).c_str(),
                                 (std::string(application_class) + ".VT100." + class_name).c_str(), &type, &value) &&
                value.addr && value.size > 1)  // the size counts the closing zero: "" is not a face
                set = true;
        }
    }
    ::XrmDestroyDatabase(database);
    return set;
}

std::vector<std::string> with_faces(std::vector<std::string> terminal, bool is_xterm, bool users_faces,
                                    const std::optional<Faces>& faces) {
    if (terminal.empty() || !is_xterm || users_faces || !faces) return terminal;
    terminal.insert(terminal.begin() + 1, {"-fa", as_pattern(faces->latin), "-fd", as_pattern(faces->japanese)});
    return terminal;
}

std::vector<std::string> with_japanese_faces(std::vector<std::string> terminal) {
    if (terminal.empty()) return terminal;
    std::error_code error;
    const std::string program = std::filesystem::canonical(terminal[0], error).filename().string();
    if (error) return terminal;
    // xterm itself, or the xterm package's wrappers, which start it by the name xterm with
    // the options given (Debian's x-terminal-emulator is lxterm, which runs uxterm in a
    // UTF-8 locale).
    const bool is_xterm = program == "xterm";
    const bool is_wrapper = program == "lxterm" || program == "uxterm" || program == "koi8rxterm";
    if (!is_xterm && !is_wrapper) return terminal;
    // xterm's toolkit takes its name from RESOURCE_NAME, else from how it was started.
    const char* resource_name = std::getenv("RESOURCE_NAME");
    const std::string name = resource_name && *resource_name ? std::string(resource_name)
                             : is_wrapper                    ? std::string("xterm")
                                               : std::filesystem::path(terminal[0]).filename().string();
    if (user_sets_faces(user_resources(), name)) return terminal;
    return with_faces(std::move(terminal), true, false, installed_faces());
}

}  // namespace platform::terminal

namespace platform::posix {

std::vector<std::string> system_terminal() {
    // A terminal needs a display: without one it could not show.
    if (!terminal::has_display()) return {};
    // x-terminal-emulator, the user's choice, else xterm: both take the window's title
    // after -T and the program with its arguments after -e (Debian asks that of every
    // x-terminal-emulator).
    std::string terminal = resolve_program("x-terminal-emulator");
    if (terminal.empty()) terminal = resolve_program("xterm");
    if (terminal.empty()) return {};
    // An xterm gets faces that draw the compiler's Japanese.
    return terminal::with_japanese_faces({terminal});
}

}  // namespace platform::posix

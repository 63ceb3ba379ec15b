// The compile window's terminal on Linux (posix::system_terminal, in terminal.cpp): which
// one, and the faces it is given; declared here for their tests.
//
// The faces an xterm is given so that the Japanese a compiler prints is drawn: xterm's own
// default is a bitmap font without Japanese, and a single face with Japanese makes every
// Latin letter double-width. So the terminal gets a fixed-pitch face for Latin text (-fa)
// and a double-width face with Japanese (-fd), both as fontconfig finds them, unless the
// user's own X resources name xterm's faces: then theirs are used.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::terminal {


struct Faces {
    std::string latin;     // family of fontconfig's "monospace"
    std::string japanese;  // family of "monospace:lang=ja", a face that has Japanese
};

// The faces installed here; nothing when no face with Japanese is installed.
std::optional<Faces> installed_faces();

// The user's X resources as text, as xterm reads them: the display's RESOURCE_MANAGER and
// SCREEN_RESOURCES (what xrdb loaded), or ~/.Xdefaults where the display has none; then
// the file $XENVIRONMENT names, else ~/.Xdefaults-<host>.
std::string user_resources();

// True when `resources` (a resource database's text) set a face for an xterm started
// under the name `name` (xterm, or x-terminal-emulator): faceName or faceNameDoublesize,
// by its name or by the class XTerm or UXTerm (uxterm's).
bool user_sets_faces(const std::string& resources, const std::string& name);

// `terminal` (the terminal's path, then options of its own) with -fa and -fd added when
// it is an xterm, the user sets no faces and `faces` were found; else as it stands.
std::vector<std::string> with_faces(std::vector<std::string> terminal, bool is_xterm, bool users_faces,
                                    const std::optional<Faces>& faces);

// with_faces with what this machine has: the terminal is an xterm when its path leads to
// xterm or to one of the xterm package's wrappers, lxterm, uxterm or koi8rxterm
// (x-terminal-emulator through the alternatives' links included).
std::vector<std::string> with_japanese_faces(std::vector<std::string> terminal);

}  // namespace platform::terminal

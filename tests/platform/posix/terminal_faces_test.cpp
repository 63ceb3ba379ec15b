// The faces the compile window's xterm is given (platform/linux/terminal.h): the
// user's own resources win, the options as xterm takes them, the faces fontconfig has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/terminal.h"
#include "tests/support/posix/support.h"

// Last: Xlib's macros (None, Bool, Status) would meet the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace mavo_test;
using platform::terminal::Faces;

TEST(TerminalFaces, TheUsersFacesWin) {
    struct Case {
        const char* resources;
        const char* name;  // the name xterm was started under
        bool set;
    };
    const Case cases[] = {
        {"", "xterm", false},
        {"*faceName: IPAGothic\n", "xterm", true},
        {"XTerm*faceName: DejaVu Sans Mono\n", "x-terminal-emulator", true},  // the class, whatever the name
        {"XTerm.vt100.faceName: Mono\n", "xterm", true},
        {"*VT100.faceNameDoublesize: IPAGothic\n", "xterm", true},
        {"xterm*faceName: Mono\n", "xterm", true},
        {"xterm*faceName: Mono\n", "x-terminal-emulator", false},  // another name's
        {"x-terminal-emulator*faceName: Mono\n", "x-terminal-emulator", true},
        {"UXTerm*faceName: Mono\n", "xterm", true},  // uxterm's class
        {"KOI8RXTerm*faceName: Mono\n", "xterm", false},  // another class's
        {"Emacs*faceName: Mono\n", "xterm", false},
        {"*faceSize: 14\n*background: black\n", "xterm", false},  // not a face
        {"! *faceName: Mono\n", "xterm", false},                    // a comment
        {"*faceName:\n", "xterm", false},                           // empty: xterm's default
        {"*faceName: Mono\nXTerm*faceName:\nUXTerm*faceName:\n", "xterm", false},  // the more specific, emptied
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::terminal::user_sets_faces(c.resources, c.name), c.set) << c.resources << c.name;
}

TEST(TerminalFaces, OptionsAddedForAnXtermAlone) {
    const Faces faces{"DejaVu Sans Mono", "IPAGothic"};
    const std::vector<std::string> xterm = {"/usr/bin/x-terminal-emulator"};
    struct Case {
        const char* what;
        std::vector<std::string> terminal;
        bool is_xterm;
        bool users_faces;
        std::optional<Faces> faces;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"an xterm", xterm, true, false, faces,
         {"/usr/bin/x-terminal-emulator", "-fa", "DejaVu Sans Mono", "-fd", "IPAGothic"}},
        {"before the terminal's own options", {"/usr/bin/xterm", "-e"}, true, false, faces,
         {"/usr/bin/xterm", "-fa", "DejaVu Sans Mono", "-fd", "IPAGothic", "-e"}},
        {"the user's faces", xterm, true, true, faces, xterm},
        {"another terminal", {"/usr/bin/gnome-terminal"}, false, false, faces, {"/usr/bin/gnome-terminal"}},
        {"no face with Japanese installed", xterm, true, false, std::nullopt, xterm},
        {"no terminal", {}, true, false, faces, {}},
        // A family is only ever a family: what would start a size, a property or another
        // family in xterm's pattern is escaped.
        {"escaped", xterm, true, false, Faces{"Mono-12:bold", "A,B\\C"},
         {"/usr/bin/x-terminal-emulator", "-fa", "Mono\\-12\\:bold", "-fd", "A\\,B\\\\C"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::terminal::with_faces(c.terminal, c.is_xterm, c.users_faces, c.faces), c.expected)
            << c.what;
}

std::string hostname() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Without resources on a display, xterm's toolkit reads ~/.Xdefaults, then the file
// XENVIRONMENT names, else ~/.Xdefaults-<host>.
TEST(TerminalFaces, TheUsersResourceFilesAreRead) {
    struct Case {
        const char* what;
        const char* xdefaults;
        const char* host_file;
        const char* xenvironment;  // nullptr: not set
        bool set;
    };
    const Case cases[] = {
        {"none", "", "", nullptr, false},
        {"~/.Xdefaults", "XTerm*faceName: Mono\n", "", nullptr, true},
        {"~/.Xdefaults-host", "", "*faceNameDoublesize: IPAGothic\n", nullptr, true},
        {"XENVIRONMENT", "", "", "*faceName: Mono\n", true},
        {"XENVIRONMENT stands for ~/.Xdefaults-host", "", "*faceName: Mono\n", "*background: grey\n", false},
        {"other resources", "*faceSize: 12\n", "XTerm*saveLines: 1000\n", nullptr, false},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        write_bytes(temp / ".Xdefaults", c.xdefaults);
        write_bytes(temp / (".Xdefaults-" + hostname()), c.host_file);
        if (c.xenvironment) write_bytes(temp / "environment", c.xenvironment);
        ScopedEnv display("DISPLAY", nullptr);
        ScopedEnv home("HOME", temp.path().c_str());
        ScopedEnv environment("XENVIRONMENT", c.xenvironment ? (temp / "environment").c_str() : nullptr);
        EXPECT_EQ(platform::terminal::user_sets_faces(platform::terminal::user_resources(), "xterm"), c.set)
            << c.what;
    }
}

// Resources loaded on the display (xrdb's RESOURCE_MANAGER) are the user's, and then
// ~/.Xdefaults is not read, as xterm's toolkit does. On an Xvfb of the test's own: the
// property is the whole display's, and the suite's display is shared with other tests.
TEST(TerminalFaces, ResourcesLoadedOnTheDisplayComeFirst) {
    const bool required = std::getenv("MAVO_TEST_DISPLAY_FILE") != nullptr;  // under ctest
    if (std::system("command -v Xvfb >/dev/null") != 0) {
        if (required) FAIL() << "Xvfb is not installed (scripts/setup installs it)";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    TempFolder temp;
    const std::string script = MAVO_XVFB_DISPLAY;
    const std::string folder = " '" + (temp / "x").string() + "' ";
    ASSERT_EQ(std::system((script + folder + "start").c_str()), 0);
    struct Stop {
        std::string command;
        ~Stop() { std::system(command.c_str()); }
    } stop{script + folder + "stop"};
    std::string number = read_bytes(temp / "x" / "display");
    number.erase(number.find_last_not_of("\n") + 1);
    ScopedEnv display("DISPLAY", (":" + number).c_str());
    ScopedEnv home("HOME", temp.path().c_str());
    ScopedEnv environment("XENVIRONMENT", nullptr);
    // The loader stays connected: Xvfb resets, and forgets the property, when its last
    // client leaves.
    Display* loader = ::XOpenDisplay(nullptr);
    ASSERT_NE(loader, nullptr);
    struct Case {
        const char* what;
        const char* loaded;  // nullptr: nothing loaded
        const char* xdefaults;
        bool set;
    };
    const Case cases[] = {
        {"loaded faces", "XTerm*faceName: Mono\n", "", true},
        {"loaded, without faces: ~/.Xdefaults is not read", "XTerm*saveLines: 1000\n", "*faceName: Mono\n", false},
        {"nothing loaded: ~/.Xdefaults is", nullptr, "*faceName: Mono\n", true},
    };
    for (const Case& c : cases) {
        const Window root = DefaultRootWindow(loader);
        if (c.loaded)
            ::XChangeProperty(loader, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(c.loaded), static_cast<int>(std::strlen(c.loaded)));
        else
            ::XDeleteProperty(loader, root, XA_RESOURCE_MANAGER);
        ::XSync(loader, False);
        write_bytes(temp / ".Xdefaults", c.xdefaults);
        EXPECT_EQ(platform::terminal::user_sets_faces(platform::terminal::user_resources(), "xterm"), c.set)
            << c.what;
    }
    ::XCloseDisplay(loader);
}

// fc-match's first family for `pattern`.
std::string fc_match(const std::string& pattern, const std::string& locale = "C") {
    std::string family;
    const std::string command = "LANG=" + locale + " LC_ALL=" + locale + " fc-match -f '%{family[0]}' '" + pattern + "' 2>/dev/null";
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out)) family += buffer;
        ::pclose(out);
    }
    return family;
}

// The faces are fontconfig's, as fc-match names them; none where no face has Japanese.
TEST(TerminalFaces, TheFacesAreWhatFontconfigMatches) {
    std::string japanese_installed;
    if (FILE* out = ::popen("fc-list :lang=ja family 2>/dev/null", "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out)) japanese_installed += buffer;
        ::pclose(out);
    }
    const std::optional<Faces> faces = platform::terminal::installed_faces();
    if (japanese_installed.empty()) {
        EXPECT_FALSE(faces);
        return;
    }
    ASSERT_TRUE(faces);
    EXPECT_EQ(faces->japanese, fc_match("monospace:lang=ja"));
    // The Latin face is the English one whatever the locale: in a Japanese one, plain
    // "monospace" is the Japanese face, and xterm draws its Latin letters two cells wide.
    EXPECT_EQ(faces->latin, fc_match("monospace:lang=en", "ja_JP.UTF-8"));
    if (fc_match("monospace", "ja_JP.UTF-8") == faces->japanese) EXPECT_NE(faces->latin, faces->japanese);
    EXPECT_NE(japanese_installed.find(faces->japanese), std::string::npos) << japanese_installed;
}

}  // namespace

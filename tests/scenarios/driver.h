// What the scenario suite needs from a running program, and nothing more. Each backend
// implements it through its own real input path (the fake by firing the callbacks a
// click fires, Qt through its widgets' own signals and QTest, Win32 through the messages
// Windows itself sends), so one suite proves every backend.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scenarios {

using Text = std::u16string;

struct ShownMessage {
    Text caption;
    Text text;
    bool main_window_visible = false;  // was Form1 showing when the box came up?
};

struct Launch {
    Text program;
    std::vector<Text> arguments;
    Text folder;  // the working folder the process started in
};

struct Size {
    int width = 0, height = 0;
};

struct Point {
    int x = 0, y = 0;
};

// Keys as the user presses them, each pressed and released.
enum class Key { enter, escape, space, up, down, home, end, page_up, page_down };

// Where the keys go: the program's active window and its control that has the keyboard
// focus, by name; empty where none of the program's has them.
struct Focus {
    Text window;
    Text control;
};

class Driver {
public:
    virtual ~Driver() = default;

    // ---- The world the program runs in. Paths are in the host's form and separator.

    // An empty folder of the test's own, writable; the program is started there.
    virtual Text work_folder() = 0;
    virtual void make_folder(const Text& path) = 0;
    virtual void write_file(const Text& path, const std::string& bytes) = 0;
    // The file's bytes, or nothing when there is no such file.
    virtual std::optional<std::string> read_file(const Text& path) = 0;
    // The file or folder can no longer be written (nor, for a folder, created in).
    virtual void make_unwritable(const Text& path) = 0;
    // The folder, which the lists may already show, can no longer be read: its rights are
    // taken away, or where the program would read it anyway (as root), it is removed.
    virtual void make_unreadable_folder(const Text& path) = 0;
    // The file gets the right to run, where the host has such a right (POSIX' run bit);
    // elsewhere nothing changes.
    virtual void make_runnable(const Text& path) = 0;
    // A writable drive root ("C:\") for tests of composition at a root; nothing where the
    // host has none a test may write to.
    virtual std::optional<Text> writable_drive_root() = 0;
    // A drive the drive list shows but that cannot be read; nothing where the host cannot
    // make one.
    virtual std::optional<Text> unreadable_drive() = 0;
    // Puts a stand-in compiler at `path` that records its launches.
    virtual void install_compiler(const Text& path) = 0;
    // The compiler launches seen so far, waiting (boundedly) until `expected` are seen.
    virtual std::vector<Launch> compiler_launches(std::size_t expected) = 0;
    // The command prompt launches seen so far.
    virtual std::vector<Launch> prompt_launches() = 0;

    // ---- The program

    // Starts the program with work_folder() as its working folder: Form1's Load runs and
    // Form1 shows. Message boxes raised are answered with OK and recorded.
    virtual void start() = 0;
    // The same, with `arguments` on the program's command line after its name, as a shell,
    // a desktop's "open with" or a file dropped on the program gives them.
    virtual void start_with(const std::vector<Text>& arguments) = 0;

    // ---- Input. Each returns when the program is idle again; every message box the
    // action raised has been answered with OK and recorded.

    virtual void choose_menu(const Text& title, const Text& item) = 0;  // by captions
    virtual void press(const Text& window, const Text& button) = 0;     // "Form2", "Command1"
    virtual void type_text(const Text& window, const Text& box, const Text& text) = 0;
    virtual void pick_drive(const Text& window, const Text& drive) = 0;
    // Opens a folder the list shows (one above its path, or below it), by its full path.
    virtual void open_folder(const Text& window, const Text& folder) = 0;
    virtual void click_file(const Text& window, const Text& name) = 0;
    virtual void double_click_file(const Text& window, const Text& name) = 0;
    virtual void close_box(const Text& window) = 0;
    virtual void resize_by(const Text& window, int dx_twips, int dy_twips) = 0;
    // Gives `control` the keyboard focus as a click or Tab would (its window comes
    // forward), then presses `key` on it.
    virtual void press_key(const Text& window, const Text& control, Key key) = 0;
    // The same with a letter key ('a' to 'z'), alone or with Alt held.
    virtual void press_letter(const Text& window, const Text& control, char16_t letter, bool alt = false) = 0;

    // ---- What the user sees

    // Messages shown since the last call, oldest first.
    virtual std::vector<ShownMessage> take_messages() = 0;
    virtual Text caption(const Text& window) = 0;
    // A text box's text, or a button's caption.
    virtual Text text(const Text& window, const Text& control) = 0;
    virtual Size outer_size(const Text& window) = 0;  // twips
    virtual Point position(const Text& window) = 0;   // twips
    virtual Size screen_size() = 0;                   // twips
    virtual Size control_size(const Text& window, const Text& control) = 0;  // twips
    virtual Text folder_list_path(const Text& window) = 0;
    virtual std::vector<Text> file_list_names(const Text& window) = 0;
    virtual Text drive_list_drive(const Text& window) = 0;
    virtual Text current_folder() = 0;  // the process's working folder
    // The windows showing, by name, in no particular order.
    virtual std::vector<Text> open_windows() = 0;
    // The name of the window in front of the program's others.
    virtual Text front_window() = 0;
    virtual Focus focus() = 0;
    // True once the program has ended (end, or its last window closed).
    virtual bool program_ended() = 0;
};

// Each scenario executable defines this for its backend: a fresh driver per test, its
// world empty and the program not yet started.
std::unique_ptr<Driver> make_driver();

}  // namespace scenarios

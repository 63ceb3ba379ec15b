// The picker dialog shared by Form2 (open), Form3 (save) and Form4 (compiler set-up), and
// the menu commands that show them.
#include "core/files.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/source_file.h"
#include "core/state.h"
#include "ui/forms.h"

namespace ui {

namespace {

using platform::Text;

enum class Purpose { open, save, setup };

struct Picker {
    Purpose purpose;
    const char16_t* name;
    const char16_t* caption;
    platform::Window* window = nullptr;  // null while not showing
    platform::Control* Text1 = nullptr;
    platform::Control* Drive1 = nullptr;
    platform::Control* Dir1 = nullptr;
    platform::Control* File1 = nullptr;
    Text drive{};  // the last drive the lists could read, to fall back to
};

Picker Form2{Purpose::open, u"Form2", u"file open"};
Picker Form3{Purpose::save, u"Form3", u"file close"};
Picker Form4{Purpose::setup, u"Form4", u"Borland C++ Compiler 5.5 : conpiler setup"};

void close(Picker& p) { platform::close_window(p.window); }

void Drive1_change(Picker& p) {
    const Text chosen = platform::drive(p.Drive1);
    if (!platform::set_folder_path(p.Dir1, chosen)) {
        // An empty or unreadable drive: say so and keep the lists where they were.
        core::show_message(core::messages::cannot_open_folder(chosen, platform::last_failure()));
        platform::set_drive(p.Drive1, p.drive);
        return;
    }
    p.drive = chosen;
    platform::set_file_list_path(p.File1, platform::folder_path(p.Dir1));
}

void Dir1_change(Picker& p) { platform::set_file_list_path(p.File1, platform::folder_path(p.Dir1)); }

// A folder opened in the list that cannot be read: said so, as for a drive; the lists
// stay where they were.
void Dir1_refused(const Text& folder, const platform::Failure& why) {
    core::show_message(core::messages::cannot_open_folder(folder, why));
}

void File1_click(Picker& p) {
    Text path = platform::folder_path(p.Dir1);
    // The last character, not the last byte: a folder ending in ソ still needs one.
    if (path.empty() || path.back() != platform::path_separator()) path += platform::path_separator();
    path += platform::selected_file(p.File1);
    platform::set_text(p.Text1, path);
}

// The path box's text as a full path: a relative one is taken in the folder the lists show,
// where the user was looking, and the file keeps that one name from then on, whatever the
// working folder is when it is saved or compiled.
Text chosen_path(const Picker& p) {
    return platform::absolute_path(platform::text(p.Text1), platform::folder_path(p.Dir1));
}

// OK of the open dialog: a file that cannot be read leaves everything as it was and the
// dialog open to correct the path.
void open_ok(Picker& p) {
    if (!open_source(chosen_path(p))) return;
    core::return_to_start_folder();
    close(p);
}

void save_ok(Picker& p) {
    const Text path = chosen_path(p);
    // The text keeps its encoding under a new name: a save never converts it.
    if (!core::write_source(path, editor_text(), core::state.source_encoding)) return;
    core::state.source_path = path;
    core::return_to_start_folder();
    close(p);
}

void setup_ok(Picker& p) {
    if (!core::save_compiler_path(platform::text(p.Text1))) return;
    close(p);
}

void Command1_click(Picker& p) {
    switch (p.purpose) {
        case Purpose::open: open_ok(p); break;
        case Purpose::save: save_ok(p); break;
        case Purpose::setup: setup_ok(p); break;
    }
}

void Command2_click(Picker& p) {
    if (p.purpose != Purpose::setup) core::return_to_start_folder();
    close(p);
}

void File1_dblclick(Picker& p) {
    // In the set-up dialog a double-click only selects, as its click already did.
    if (p.purpose != Purpose::setup) Command1_click(p);
}

// Shows the dialog, or brings it to the front as it is when it is already showing.
void show(Picker& p) {
    if (p.window) {
        platform::bring_to_front(p.window);
        return;
    }
    const bool short_form = p.purpose == Purpose::setup;
    // However it closes (OK, cansel, its close box), the keys go back to the editor: a
    // desktop without a window manager would give them to no window at all.
    p.window = platform::create_window(
        {p.name, p.caption, {4680, short_form ? 3135 : 3510}, platform::Frame::tool},
        {nullptr, [&p] {
             p = Picker{p.purpose, p.name, p.caption};
             return_to_editor();
         }});
    // Created in tab order.
    p.Text1 = platform::create_text_box(p.window, u"Text1", {120, 120, 4455, 270},
                                        platform::TextBoxKind::single_line);
    platform::create_button(p.window, u"Command1", {2760, 480, 855, 255}, u"OK",
                            [&p] { Command1_click(p); });
    platform::create_button(p.window, u"Command2", {3720, 480, 855, 255}, u"cansel",
                            [&p] { Command2_click(p); });
    p.Drive1 = platform::create_drive_list(p.window, u"Drive1", {2760, 840, 1815, 300},
                                           [&p] { Drive1_change(p); });
    p.Dir1 = platform::create_folder_list(p.window, u"Dir1",
                                          {2760, 1200, 1815, short_form ? 1770 : 2190},
                                          [&p] { Dir1_change(p); }, Dir1_refused);
    p.File1 = platform::create_file_list(
        p.window, u"File1", {120, 480, 2535, short_form ? 2610 : 2970},
        [&p] { File1_click(p); }, [&p] { File1_dblclick(p); });
    p.drive = platform::drive(p.Drive1);
    centre(p.window);
    platform::show_window(p.window);
    platform::set_focus(p.Text1);
}

}  // namespace

bool open_source(const Text& path) {
    // Until the editor has taken the text in, which a large one makes the longest part.
    const platform::Busy busy;
    // The file is read before anything changes.
    core::SourceEncoding encoding;
    std::optional<Text> loaded = core::load_source(path, &encoding);
    if (!loaded) return false;
    core::state.source_path = path;
    core::state.source_encoding = std::move(encoding);
    if (Form1.window) {
        // The name as it is, whatever it holds: never a title that reads otherwise.
        platform::set_caption(Form1.window, Text(main_caption) + u" : " + core::messages::visible_name(path));
        platform::set_text(Form1.Text1, *loaded);
    }
    return true;
}

void menu_open_click() {
    core::enter_folder_of(core::state.source_path);
    show(Form2);
}

void menu_save_click() {
    core::enter_folder_of(core::state.source_path);
    show(Form3);
}

void menu_compiler_setup_click() {
    core::show_message(Text(core::messages::setup_prompt));
    show(Form4);
}

}  // namespace ui

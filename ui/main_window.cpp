// Form1: the editor, its menu and the commands new and end.
#include "core/compile.h"
#include "core/start_up.h"
#include "core/state.h"
#include "ui/forms.h"
#include "ui/ui.h"

#include <algorithm>

namespace ui {

MainWindow Form1;

namespace {

using platform::Text;

constexpr platform::Size designed_client = {7815, 4995};
// The editor fills the window less these margins, taken from the outer size.
constexpr int editor_width_margin = 150;
constexpr int editor_height_margin = 700;
// A tab reaches the next multiple of 8 characters, as in a Windows edit box.
constexpr int editor_tab_stops = 8;

void Form1_resize() {
    const platform::Size outer = platform::outer_size(Form1.window);
    platform::set_size(Form1.Text1, std::max(0, outer.width - editor_width_margin),
                       std::max(0, outer.height - editor_height_margin));
}

void Form1_closed() {
    Form1.last_text = platform::text(Form1.Text1);
    Form1.window = nullptr;
    Form1.Text1 = nullptr;
}

void Form1_load() {
    centre(Form1.window);
    Form1_resize();
    core::start_up();
}

void menu_new_click() {
    platform::set_caption(Form1.window, Text(main_caption));
    core::state.source_path.clear();
    core::state.source_encoding = {};
    platform::set_text(Form1.Text1, u"");
}

void menu_end_click() { platform::end_program(); }

void menu_compile_go_click() { core::compile_current(platform::text(Form1.Text1)); }

void menu_dos_prompt_click() { core::open_prompt(); }

std::vector<platform::MenuTitle> menu() {
    return {
        {u"menu_file", u"file",
         {{u"menu_new", u"new", menu_new_click},
          {u"menu_open", u"open", menu_open_click},
          {u"menu_save", u"save", menu_save_click},
          {u"menu_end", u"end", menu_end_click}}},
        {u"menu_compile", u"compile",
         {{u"menu_compile_go", u"compile", menu_compile_go_click},
          {u"menu_dos_prompt", u"dos prompt", menu_dos_prompt_click}}},
        {u"menu_setup", u"setup",
         {{u"menu_compiler_setup", u"compiler setup", menu_compiler_setup_click}}},
    };
}

}  // namespace

Text editor_text() { return Form1.window ? platform::text(Form1.Text1) : Form1.last_text; }

void centre(platform::Window* window) {
    const platform::Size screen = platform::screen_size();
    const platform::Size outer = platform::outer_size(window);
    platform::move_window(window, static_cast<int>((screen.width - outer.width) / 2.0),
                          static_cast<int>((screen.height - outer.height) / 2.0));
}

void return_to_editor() {
    if (!Form1.window) return;
    platform::bring_to_front(Form1.window);
    platform::set_focus(Form1.Text1);
}

void start_program() {
    Form1 = {};
    Form1.window = platform::create_window(
        {u"Form1", Text(main_caption), designed_client, platform::Frame::sizable},
        {Form1_resize, Form1_closed});
    const platform::Font font{u"ＭＳ ゴシック", 9, 128};
    Form1.Text1 = platform::create_text_box(
        Form1.window, u"Text1", {0, 0, designed_client.width, designed_client.height},
        platform::TextBoxKind::multi_line, &font);
    platform::set_tab_stops(Form1.Text1, editor_tab_stops);
    platform::set_menu(Form1.window, menu());
    Form1_load();
    platform::show_window(Form1.window);
    // A file named on the command line (a desktop's "open with", a file dropped on the
    // program) opens as the open dialog opens it, taken in the start folder. Only the
    // first: there is one editor.
    const std::vector<Text> arguments = platform::program_arguments();
    if (!arguments.empty()) open_source(platform::absolute_path(arguments.front(), platform::current_folder()));
}

}  // namespace ui

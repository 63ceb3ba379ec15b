// What the main window and the picker dialogs share inside ui/.
#pragma once

#include "platform/platform.h"

#include <string_view>

namespace ui {

inline constexpr std::u16string_view main_caption = u"Borland C++ Compiler 5.5";

// Form1 and its editor; null while the window is not open.
struct MainWindow {
    platform::Window* window = nullptr;
    platform::Control* Text1 = nullptr;
    // The editor text as it was when the window closed by its close box, so that a save
    // dialog still open can save what the user wrote.
    platform::Text last_text;
};

extern MainWindow Form1;

// The editor text, from the window or from its last moments.
platform::Text editor_text();

// Places a window in the middle of the screen, on its outer size.
void centre(platform::Window* window);

// Reads the file at `path` into the editor, as the open dialog's OK does: it becomes the
// current source and names the caption. A file that cannot be read is reported, and
// leaves everything as it was: false.
bool open_source(const platform::Text& path);

// Puts the main window, if it is still open, in front with the keys in its editor.
void return_to_editor();

// The commands of the picker dialogs' menu entries.
void menu_open_click();
void menu_save_click();
void menu_compiler_setup_click();

}  // namespace ui

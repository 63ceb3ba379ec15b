// The main window and the three picker dialogs, written once against platform.h.
#pragma once

namespace ui {

// Creates Form1, runs its Load (centring, the editor's size, the start-up) and shows it;
// then opens the file the program's first argument names, if any. The working folder of
// this moment becomes the program's start folder.
void start_program();

}  // namespace ui

// What the Qt scenario driver and the Qt backend's own tests need from the backend that
// platform.h does not offer: the program's windows by name, and a clean slate per test.
// In the library mavo_qt_testing (qt_testing.cpp), which the programs never link.
#pragma once

#include "platform/platform.h"
#include "tests/support/lookups.h"

#include <string_view>
#include <vector>

class QWidget;

namespace platform::qt_testing {

// The handles behind an open window and its controls, to read them as the program does.
Window* window_handle(std::u16string_view name);
Control* control_handle(std::u16string_view window, std::u16string_view name);

// The windows the program has open (not yet closed), in the order they were created.
std::vector<QWidget*> windows();
// The open window of this name, or nullptr.
QWidget* find_window(std::u16string_view name);
// A control of an open window by its name, or nullptr.
QWidget* find_control(std::u16string_view window, std::u16string_view name);
// True once end_program ran or the last window closed.
bool program_ended();
// Closes every window (their `closed` callbacks run), lets Qt delete them, and forgets
// that the program ended and its arguments: the next test starts afresh in the same
// QApplication.
void reset();

// The arguments program_arguments() gives, as run() would have taken them from argv (the
// tests' QApplication holds the test program's own).
void set_program_arguments(std::vector<Text> arguments);

}  // namespace platform::qt_testing

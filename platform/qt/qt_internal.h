// What the Qt backend's files share: the objects behind platform::Window and
// platform::Control, the program's open windows, twips arithmetic and text conversion.
// Outside platform/qt only the tests' lookups read it (tests/support/qt).
#pragma once

#include "platform/control_kind.h"
#include "platform/platform.h"
#include "platform/qt/line_ends.h"

#include <QMetaObject>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class QWidget;
class QMainWindow;

namespace platform {

struct Control {
    ControlKind kind;
    TextBoxKind text_box_kind = TextBoxKind::single_line;  // text boxes
    QWidget* widget = nullptr;  // owned by its window's widget
    Window* window = nullptr;
    // The last size given in twips and the pixels it became, so that it reads back as
    // given while the widget still has those pixels (tests/support/qt).
    Size set_twips{-1, -1};
    QSize set_pixels{-1, -1};
    qt::LineEnds line_ends;  // multi-line text boxes: how the given text ended its lines
    int drive_index = -1; // drive list: the index the program last knew
    QString folder;       // folder and file lists: the folder shown
};

struct Window {
    Text name;
    Text caption;
    WindowEvents events;
    Frame frame = Frame::sizable;
    QMainWindow* widget = nullptr;  // deleted (later) once closed
    QWidget* client = nullptr;      // the client area: controls are placed in it
    Size client_twips;
    QSize last_size;                // resize fires only when the size changes
    bool closing = false;
    std::vector<std::unique_ptr<Control>> controls;
    std::vector<QMetaObject::Connection> connections;  // cut before the widgets go
};

namespace qt {

inline QString to_qstring(const Text& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline Text to_text(const QString& text) {
    return Text(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// Twips to pixels at 15 a pixel, scaled by the primary screen's logical DPI.
double logical_dpi();
int to_pixels(int twips);
int to_twips(int pixels);

void add_connection(Window* window, QMetaObject::Connection connection);

// A control made of `widget`, placed in twips and put last in the window's tab order
// (controls.cpp).
Control* add_control(Window* window, ControlKind kind, QWidget* widget, const Text& name, Rect place);

// A text box's text, exactly as it was given (text_box.cpp).
Text text_box_text(const Control* control);
void set_text_box_text(Control* control, const Text& text);

// The keys that belong to the menus, on a control or a menu bar: Alt with a letter types
// nothing (the menus have no access keys), F10 alone enters the window's menu bar as Alt
// alone does (windows.cpp).
void watch_menu_keys(QWidget* widget);

// The program's windows that are not closed, oldest first (windows.cpp). Qt's own
// quit-on-last-window rule ignores tool windows, so the program keeps its own count.
struct Program {
    std::vector<Window*> windows;
    bool ended = false;
    bool looping = false;  // run() is in QApplication::exec
    std::vector<Text> arguments;  // program_arguments(): set by run()
};
Program& program();

// The width a message box needs for `caption` to show whole in its title bar.
int caption_width(const QString& caption, const QWidget& box);

}  // namespace qt
}  // namespace platform

// Buttons, and what every control shares: its place in the window and the tab order, its
// text and size. Text boxes are text_box.cpp's; the drive, folder and file lists lists.cpp's.
#include "platform/events.h"
#include "platform/qt/qt_internal.h"

#include <QKeyEvent>
#include <QPushButton>

namespace platform {

using qt::to_qstring;
using qt::to_text;

namespace qt {

Control* add_control(Window* window, ControlKind kind, QWidget* widget, const Text& name,
                     Rect place) {
    auto control = std::make_unique<Control>();
    control->kind = kind;
    control->widget = widget;
    control->window = window;
    widget->setObjectName(to_qstring(name));
    qt::watch_menu_keys(widget);
    widget->setGeometry(qt::to_pixels(place.x), qt::to_pixels(place.y),
                        qt::to_pixels(place.width), qt::to_pixels(place.height));
    // Tab follows the order of creation.
    for (auto it = window->controls.rbegin(); it != window->controls.rend(); ++it) {
        if ((*it)->widget->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder((*it)->widget, widget);
            break;
        }
    }
    window->controls.push_back(std::move(control));
    return window->controls.back().get();
}

}  // namespace qt

namespace {

// ---- Buttons: Enter presses the one that has the focus, as Space does (as on Windows).

class Button final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

Control* create_button(Window* window, const Text& name, Rect place, const Text& caption,
                       std::function<void()> click) {
    auto* button = new Button(window->client);
    // No button of ours is the default or the cancel one: Enter presses the button that
    // has the focus, no other, and Esc none.
    button->setAutoDefault(false);
    button->setDefault(false);
    Control* control = qt::add_control(window, ControlKind::button, button, name, place);
    set_text(control, caption);
    qt::add_connection(window, QObject::connect(button, &QPushButton::clicked, button,
                                                [click = std::move(click)] {
                                                    dispatch_event(click);
                                                }));
    return control;
}

Text text(const Control* control) {
    switch (control->kind) {
    case ControlKind::text_box:
        return qt::text_box_text(control);
    case ControlKind::button:
        return to_text(static_cast<const QPushButton*>(control->widget)
                           ->text()
                           .replace(QLatin1String("&&"), QLatin1String("&")));
    default: return {};
    }
}

void set_text(Control* control, const Text& text) {
    switch (control->kind) {
    case ControlKind::text_box:
        qt::set_text_box_text(control, text);
        break;
    case ControlKind::button:
        // '&' would make an access key; doubled it shows as itself.
        static_cast<QPushButton*>(control->widget)
            ->setText(to_qstring(text).replace(QLatin1Char('&'), QLatin1String("&&")));
        break;
    default: break;
    }
}

void set_size(Control* control, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const QSize pixels(qt::to_pixels(width), qt::to_pixels(height));
    control->widget->resize(pixels);
    control->set_twips = {width, height};
    control->set_pixels = pixels;
}

void set_focus(Control* control) {
    control->widget->setFocus(Qt::OtherFocusReason);
}

}  // namespace platform

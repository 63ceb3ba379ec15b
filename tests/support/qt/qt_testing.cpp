// The lookups of qt_testing.h: what the program has open, read from the backend's own
// records (platform/qt/qt_internal.h).
#include "tests/support/qt/qt_testing.h"

#include "platform/qt/qt_internal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>

namespace platform {

namespace qt_testing {

std::vector<QWidget*> windows() {
    std::vector<QWidget*> result;
    for (Window* w : qt::program().windows) result.push_back(w->widget);
    return result;
}

Window* window_handle(std::u16string_view name) {
    for (Window* w : qt::program().windows) {
        if (w->name == name) return w;
    }
    return nullptr;
}

Control* control_handle(std::u16string_view window, std::u16string_view name) {
    Window* w = window_handle(window);
    if (!w) return nullptr;
    for (const auto& c : w->controls) {
        if (c->widget->objectName() == QStringView(name.data(), qsizetype(name.size())))
            return c.get();
    }
    return nullptr;
}

QWidget* find_window(std::u16string_view name) {
    Window* w = window_handle(name);
    return w ? w->widget : nullptr;
}

QWidget* find_control(std::u16string_view window, std::u16string_view name) {
    Control* c = control_handle(window, name);
    return c ? c->widget : nullptr;
}

bool program_ended() {
    return qt::program().ended;
}

void reset() {
    end_program();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qt::program().ended = false;
    qt::program().arguments.clear();
}

void set_program_arguments(std::vector<Text> arguments) { qt::program().arguments = std::move(arguments); }

}  // namespace qt_testing

bool is_visible(const Window* window) { return !window->closing && window->widget->isVisible(); }

Text caption(const Window* window) { return window->caption; }

Size size(const Control* control) {
    // The twips last given while the widget still has the pixels they became, as a form
    // gives back what it was told.
    const QSize pixels = control->widget->size();
    if (pixels == control->set_pixels) return control->set_twips;
    return {qt::to_twips(pixels.width()), qt::to_twips(pixels.height())};
}

}  // namespace platform

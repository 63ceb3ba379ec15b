// Windows, menus, message boxes and the event loop of the Qt backend.
#include "platform/events.h"
#include "platform/posix/names.h"
#include "platform/posix/waiter.h"
#include "platform/qt/qt_internal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

namespace platform {
namespace qt {

Program& program() {
    static Program p;
    return p;
}

namespace {

void close(Window* window);

class WindowWidget final : public QMainWindow {
public:
    WindowWidget(std::unique_ptr<Window> owner, Qt::WindowFlags flags)
        : QMainWindow(nullptr, flags), owner_(std::move(owner)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (!owner_->closing) qt::close(owner_.get());
    }

    void resizeEvent(QResizeEvent* event) override {
        QMainWindow::resizeEvent(event);
        Window* w = owner_.get();
        if (w->closing || !isVisible()) return;
        if (event->size() == w->last_size) return;
        w->last_size = event->size();
        dispatch_event(w->events.resize);
    }

private:
    std::unique_ptr<Window> owner_;  // the handle lives as long as the widget
};

void close(Window* window) {
    Program& p = program();
    window->closing = true;
    p.windows.erase(std::remove(p.windows.begin(), p.windows.end(), window), p.windows.end());
    window->widget->hide();
    dispatch_event(window->events.closed);
    // The handle dies now for the program; the widgets go once the event that closed
    // them has unwound.
    for (const auto& c : window->connections) QObject::disconnect(c);
    window->connections.clear();
    window->widget->deleteLater();
    if (p.windows.empty()) {
        p.ended = true;
        if (p.looping) QCoreApplication::quit();
    }
}

QString without_access_keys(const Text& caption) {
    return to_qstring(caption).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

double logical_dpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

int to_pixels(int twips) {
    return qRound(twips * logical_dpi() / 1440.0);
}

int to_twips(int pixels) {
    return qRound(pixels * 1440.0 / logical_dpi());
}

void add_connection(Window* window, QMetaObject::Connection connection) {
    window->connections.push_back(std::move(connection));
}

}  // namespace qt

Window* create_window(const WindowDesign& design, WindowEvents events) {
    auto owned = std::make_unique<Window>();
    Window* window = owned.get();
    window->name = design.name;
    window->caption = design.caption;
    window->events = std::move(events);
    window->frame = design.frame;
    window->client_twips = design.client;

    Qt::WindowFlags flags = Qt::Window;
    if (design.frame == Frame::tool) {
        // A title bar with the close box alone; a tool window stays out of the task bar.
        flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowCloseButtonHint;
    }
    auto* widget = new qt::WindowWidget(std::move(owned), flags);
    window->widget = widget;
    widget->setObjectName(qt::to_qstring(design.name));
    set_caption(window, design.caption);

    window->client = new QWidget(widget);
    window->client->setObjectName(QStringLiteral("client"));
    widget->setCentralWidget(window->client);
    const QSize client(qt::to_pixels(design.client.width), qt::to_pixels(design.client.height));
    if (design.frame == Frame::tool) {
        widget->setFixedSize(client);
    } else {
        // As small as the user makes it: the program keeps its editor at zero then.
        widget->layout()->setSizeConstraint(QLayout::SetNoConstraint);
        widget->resize(client);
    }
    window->last_size = widget->size();
    qt::program().windows.push_back(window);
    return window;
}

void show_window(Window* window) {
    if (!window->widget->isVisible()) {
        window->widget->show();
    }
    bring_to_front(window);
}

void bring_to_front(Window* window) {
    window->widget->raise();
    window->widget->activateWindow();
}

void close_window(Window* window) {
    if (!window->closing) qt::close(window);
}

void set_caption(Window* window, const Text& caption) {
    window->caption = caption;
    // "[*]" is Qt's modified-mark placeholder; doubled it shows as itself.
    window->widget->setWindowTitle(
        qt::to_qstring(caption).replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
}

Size outer_size(const Window* window) {
    // A window not yet shown learns its frame from its native window: make that now, so
    // that a window centred before it shows is centred with its frame.
    if (!window->widget->testAttribute(Qt::WA_WState_Created)) (void)window->widget->winId();
    const QRect frame = window->widget->frameGeometry();
    return {qt::to_twips(frame.width()), qt::to_twips(frame.height())};
}

void move_window(Window* window, int left, int top) {
    window->widget->move(qt::to_pixels(left), qt::to_pixels(top));
}

Size screen_size() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect r = screen->geometry();
    return {qt::to_twips(r.width()), qt::to_twips(r.height())};
}

void set_menu(Window* window, const std::vector<MenuTitle>& titles) {
    QMenuBar* bar = window->widget->menuBar();
    bar->clear();
    for (const MenuTitle& title : titles) {
        QMenu* menu = bar->addMenu(qt::without_access_keys(title.caption));
        menu->setObjectName(qt::to_qstring(title.name));
        for (const MenuItem& item : title.items) {
            QAction* action = menu->addAction(qt::without_access_keys(item.caption));
            action->setObjectName(qt::to_qstring(item.name));
            qt::add_connection(window, QObject::connect(action, &QAction::triggered, action,
                                                        [click = item.click] {
                                                            dispatch_event(click);
                                                        }));
        }
    }
    // The client area keeps its size: the window grows by the menu bar.
    if (window->frame == Frame::sizable) {
        const QSize client(qt::to_pixels(window->client_twips.width),
                           qt::to_pixels(window->client_twips.height));
        window->widget->resize(client.width(), client.height() + bar->sizeHint().height());
        window->last_size = window->widget->size();
    }
}

void show_message(const Text& caption, const Text& text) {
    QMessageBox box(QMessageBox::NoIcon, qt::to_qstring(caption), qt::to_qstring(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setIcon(QIcon());  // OK alone: no picture on it either
    box.exec();
}

int run(int argc, char** argv, const std::function<void()>& start) {
    // A compile's waiter shows no window: it runs before Qt is set up.
    if (posix::is_waiter_start(argc, argv)) return posix::run_waiter(argc, argv);
    // Qt takes its own options (-platform, -style, ...) out of argc and argv.
    QApplication app(argc, argv);
    qt::Program& p = qt::program();
    p.arguments.clear();
    for (int i = 1; i < argc; ++i) p.arguments.push_back(posix::from_native_name(argv[i]));
    // The program counts its own windows (tool windows included) to know when to stop.
    QApplication::setQuitOnLastWindowClosed(false);
    const QString icon = QStringLiteral(":/mavo/mavo.png");
    if (QFile::exists(icon)) QApplication::setWindowIcon(QIcon(icon));

    p.ended = false;
    start();
    int code = 0;
    if (!p.ended && !p.windows.empty()) {
        p.looping = true;
        code = QApplication::exec();
        p.looping = false;
    }
    end_program();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

std::vector<Text> program_arguments() { return qt::program().arguments; }

void end_program() {
    qt::Program& p = qt::program();
    p.ended = true;
    const std::vector<Window*> open = p.windows;
    for (Window* window : open) {
        if (!window->closing) qt::close(window);
    }
    if (p.looping) QCoreApplication::quit();
}

}  // namespace platform

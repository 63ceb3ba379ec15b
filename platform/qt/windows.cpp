// Windows, menus, message boxes and the event loop of the Qt backend.
#include "platform/events.h"
#include "platform/posix/host.h"
#include "platform/qt/qt_internal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>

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

// The application's style, but Alt alone (pressed and released) enters the menu bar, as
// on Windows: its first title is marked, the arrows move, Down or Enter opens, Esc or Alt
// again leaves. Qt does this for styles that ask for it.
class MenuBarStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    // A marked title shows as one whose menu is open (some styles, Fusion among them, show
    // nothing until it opens), so that the user sees where the keys went.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && (item->state & State_Selected)) {
            QStyleOptionMenuItem marked = *item;
            marked.state |= State_Sunken;
            QProxyStyle::drawControl(element, &marked, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

QStyle* menu_bar_style() {
    // One for the application, and gone with it.
    static QPointer<QStyle> style;
    if (!style) {
        style = new MenuBarStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

// Enters the menu bar, or leaves it, as a press and release of Alt alone does: the keys
// go to its window as a keyboard would give them (the press goes through the shortcut
// map first, where the menu bar watches for Alt).
void toggle_menu_bar(QMenuBar* bar) {
    QWidget* window = bar->window();
    QKeyEvent alt_down(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(window, &alt_down);
    QKeyEvent alt_up(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &alt_up);
}

class MenuKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // What Alt with a letter would type is dropped; Alt with Ctrl is AltGr on some
        // keyboards, which types.
        if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) && !key->text().isEmpty() &&
            key->text().front().isPrint())
            return true;
        if (key->key() == Qt::Key_F10 && modifiers == Qt::NoModifier && !key->isAutoRepeat()) {
            auto* main = qobject_cast<QMainWindow*>(static_cast<QWidget*>(watched)->window());
            if (auto* bar = main ? qobject_cast<QMenuBar*>(main->menuWidget()) : nullptr) {
                toggle_menu_bar(bar);
                return true;
            }
        }
        return false;
    }
};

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

void watch_menu_keys(QWidget* widget) {
    static QPointer<MenuKeys> filter;
    if (!filter) filter = new MenuKeys(qApp);
    widget->installEventFilter(filter);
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
    bar->setStyle(qt::menu_bar_style());
    qt::watch_menu_keys(bar);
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

namespace qt {

// The width a box needs for its caption to show whole: the caption in a title bar's font
// (bold, as most window managers draw it) and the frame's own icon and buttons beside it,
// each a title bar's height wide. QMessageBox sizes to its text alone: one short line
// would leave "MAVO" cut.
int caption_width(const QString& caption, const QWidget& box) {
    QFont title = QApplication::font("QMdiSubWindowTitleBar");
    title.setBold(true);
    const int bar = std::max(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box), 24);
    return QFontMetrics(title).horizontalAdvance(caption) + 4 * bar + bar / 2;
}

}  // namespace qt

namespace {

// How many Busy live. The wait cursor is the application's override cursor, which every
// window of the program takes, a box shown meanwhile too: a box lifts it while it shows.
int busy_depth = 0;

void show_wait_cursor(bool shown) {
    if (!qApp) return;
    if (shown)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace

Busy::Busy() {
    if (busy_depth++ == 0) show_wait_cursor(true);
}

Busy::~Busy() {
    if (--busy_depth == 0) show_wait_cursor(false);
}

void show_message(const Text& caption, const Text& text) {
    // Dismissed, the box gives the keys back to the window it came from, which a desktop
    // without a window manager would not do.
    const QPointer<QWidget> from = QApplication::activeWindow();
    {
        struct Lifted {
            const bool busy = busy_depth > 0;
            Lifted() { if (busy) show_wait_cursor(false); }
            ~Lifted() { if (busy) show_wait_cursor(true); }
        } lifted;
        QMessageBox box(QMessageBox::NoIcon, qt::to_qstring(caption), qt::to_qstring(text),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Ok)->setIcon(QIcon());  // OK alone: no picture on it either
        // QMessageBox sets its own size when shown: a row of that width in its grid holds
        // it wide enough for the caption.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(qt::caption_width(box.windowTitle(), box), 0, QSizePolicy::Fixed,
                                          QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        box.exec();
    }
    if (from && from->isVisible()) {
        from->raise();
        from->activateWindow();
    }
}

int run(int argc, char** argv, const std::function<void()>& start) {
    // Qt takes its own options (-platform, -style, ...) out of argc and argv.
    QApplication app(argc, argv);
    qt::Program& p = qt::program();
    p.arguments = host::arguments_of(argc, argv);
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

// The scenario suite's driver for the Qt backend. Input goes through the widgets' own
// paths (menu actions, mouse clicks, key presses, the combo box's activation); what the
// user sees is read off the widgets and through platform.h. The world is a fresh folder
// under /tmp; launches go to a recording stand-in for the terminal.
#include "core/state.h"
#include "platform/platform.h"
#include "tests/support/posix/posix_testing.h"
#include "tests/support/qt/qt_testing.h"
#include "tests/support/qt/input.h"
#include "tests/scenarios/driver.h"
#include "ui/ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace scenarios {
namespace {

namespace fs = std::filesystem;

// Text is UTF-16, and file paths and error texts need UTF-8; Qt does the conversion both ways.
std::string utf8(const Text& text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString();
}
Text utf16(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdU16String();
}
QString qstring(const Text& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

[[noreturn]] void fail(const std::string& what, const Text& name) {
    throw std::runtime_error("qt driver: " + what + ": " + utf8(name));
}

// A file that cannot be opened gives an empty string. The /proc scan and read_launches, for a
// record file not yet written, rely on this.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_all(const fs::path& path, const std::string& bytes, fs::perms perms) {
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before its rights change; a 0755 script is complete when it can first run.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, perms);
}

// Lets every event the last action caused run: queued calls, deferred deletes, the
// activation of windows.
void settle() {
    // Three rounds let events posted by the handlers of an earlier round run too. Deferred deletes
    // are sent on their own because processEvents called from here leaves them pending.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// True while a process this program started is still running (not yet a zombie).
bool children_running() {
    // Only direct children of this process count. Entries of /proc that are not processes have no
    // stat file, read as empty, and are skipped because they hold no ')'.
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string stat = read_all(entry.path() / "stat");
        // pid (comm) state ppid ...; comm may hold spaces and parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == self && state != "Z") return true;
    }
    return false;
}

// Records in a file written by the stand-ins: fields ended by NUL, records by \1.
std::vector<Launch> read_launches(const fs::path& file) {
    std::vector<Launch> launches;
    std::istringstream records(read_all(file));
    for (std::string record; std::getline(records, record, '\1');) {
        std::vector<Text> fields;
        std::istringstream in(record);
        for (std::string field; std::getline(in, field, '\0');) fields.push_back(utf16(field));
        // The first field is the folder and the second the program, and any further fields are the
        // arguments; a record with fewer than two fields is dropped.
        if (fields.size() < 2) continue;
        launches.push_back({fields[1], {fields.begin() + 2, fields.end()}, fields[0]});
    }
    return launches;
}

// The driver is also a QObject so that it can filter the application's events and answer message
// boxes.
class QtDriver : public Driver, public QObject {
public:
    QtDriver() {
        core::prompt_program = u"cmd.exe";
        char pattern[] = "/tmp/mavo-scenario-XXXXXX";
        // mkdtemp fills in the Xs in place, so pattern then holds the folder that was made.
        if (!::mkdtemp(pattern)) throw std::runtime_error("qt driver: no temporary folder");
        world = pattern;
        work = world / "work";
        fs::create_directory(work);
        // The terminal's stand-in takes a title and a program as a terminal does: a
        // compiler's waiter runs (its stand-in compiler records itself; no key comes, so it
        // ends at once), anything else (the command prompt) is recorded without running.
        write_all(world / "terminal",
                  "#!/bin/bash\n"
                  "[ \"$1\" = -T ] && shift 2\n"
                  "[ \"$1\" = -e ] && shift\n"
                  "if [ \"$2\" = --mavo-compile-waiter ]; then exec \"$@\" </dev/null >/dev/null; fi\n"
                  "{ printf '%s\\0' \"$(pwd -P)\" \"$@\"; printf '\\1'; } >> '" + (world / "prompts").string() + "'\n",
                  fs::perms(0755));
        platform::posix_testing::set_terminal_for_tests({(world / "terminal").string()});
        platform::set_current_folder(utf16(work.string()));
        // The filter is set on the whole application so that the Show event of every message box
        // passes through eventFilter.
        qApp->installEventFilter(this);
    }

    ~QtDriver() override {
        // The filter is removed first, so no box shown during teardown is recorded by a driver
        // that is going away. The current folder is moved to / before the world folder is removed.
        qApp->removeEventFilter(this);
        platform::qt_testing::reset();
        platform::posix_testing::set_terminal_for_tests({});
        platform::set_current_folder(u"/");
        // Give back the rights a test took away, so that everything can go.
        std::error_code error;
        // The rights are added to each entry before the iterator moves into it, so a folder made
        // unreadable is opened only after its rights are back. The error-code forms keep the
        // destructor from throwing.
        for (const auto& entry : fs::recursive_directory_iterator(world, error))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(world, error);
    }

    // ---- The world

    Text work_folder() override { return utf16(work.string()); }
    void make_folder(const Text& path) override { fs::create_directories(utf8(path)); }
    void write_file(const Text& path, const std::string& bytes) override {
        write_all(utf8(path), bytes, fs::perms(0644));
    }
    std::optional<std::string> read_file(const Text& path) override {
        const fs::path file = utf8(path);
        if (!fs::is_regular_file(file)) return std::nullopt;
        return read_all(file);
    }
    void make_runnable(const Text& path) override {
        // The run bit is added for owner, group and others, and the other bits are kept.
        fs::permissions(utf8(path), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    void make_unwritable(const Text& path) override {
        const fs::path target = utf8(path);
        fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    // The scenarios run as nobody: taking the rights away is enough.
    void make_unreadable_folder(const Text& path) override { fs::permissions(utf8(path), fs::perms::none); }
    // A Linux machine has one root, and no test may write there.
    std::optional<Text> writable_drive_root() override { return std::nullopt; }
    // No mount point a test could make unreadable without privileges.
    std::optional<Text> unreadable_drive() override { return std::nullopt; }

    void install_compiler(const Text& path) override {
        write_all(utf8(path),
                  "#!/bin/bash\n"
                  "{ printf '%s\\0' \"$(pwd -P)\" \"$0\" \"$@\"; printf '\\1'; } >> '" +
                      (world / "compilers").string() + "'\n",
                  fs::perms(0755));
    }

    std::vector<Launch> compiler_launches(std::size_t expected) override {
        // The compilers run as children, so the loop waits for up to 1000 polls of 10 ms, about
        // ten seconds, until none is running and at least the expected number of records are in.
        // After that time, whatever was recorded is returned.
        for (int i = 0; i < 1000; ++i) {
            if (!children_running() && read_launches(world / "compilers").size() >= expected) break;
            QThread::msleep(10);
        }
        return read_launches(world / "compilers");
    }

    std::vector<Launch> prompt_launches() override {
        for (int i = 0; i < 1000 && children_running(); ++i) QThread::msleep(10);
        return read_launches(world / "prompts");
    }

    // ---- The program

    void start() override {
        // The settle lets the first windows show and take activation before the first step runs.
        ui::start_program();
        settle();
    }
    void start_with(const std::vector<Text>& arguments) override {
        platform::qt_testing::set_program_arguments(arguments);
        start();
    }

    // ---- Input

    void choose_menu(const Text& title, const Text& item) override {
        auto* main = qobject_cast<QMainWindow*>(window(u"Form1"));
        // Qt reads & in an action's text as an access-key mark, so a literal & in a caption is
        // stored doubled; the wanted captions are doubled the same way before they are compared.
        const QString escaped_title = qstring(title).replace('&', "&&");
        const QString escaped_item = qstring(item).replace('&', "&&");
        for (QAction* t : main->menuBar()->actions()) {
            if (t->text() != escaped_title || !t->menu()) continue;
            for (QAction* a : t->menu()->actions()) {
                if (a->text() != escaped_item) continue;
                // A click on the menu bar puts its window in front.
                main->activateWindow();
                settle();
                // The action is triggered directly rather than through the pop-up menu, and its
                // handler runs before the last settle.
                a->trigger();
                settle();
                return;
            }
        }
        fail("no menu item", title + u" / " + item);
    }

    void press(const Text& window_name, const Text& button) override {
        // The cast fails for anything that is not a push button. The click goes to the button's
        // center, through the widget's own mouse handling.
        auto* b = qobject_cast<QPushButton*>(control(window_name, button));
        if (!b) fail("no button", button);
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }

    void type_text(const Text& window_name, const Text& box, const Text& text) override {
        QWidget* edit = control(window_name, box);
        if (!qobject_cast<QLineEdit*>(edit) && !qobject_cast<QPlainTextEdit*>(edit)) fail("no text box", box);
        edit->setFocus();
        // Select everything and type over it, as a user replaces a text.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c == u'\r' || c == u'\n') {
                // A CR LF pair becomes one Return, and a lone CR or LF also becomes one Return.
                // Example: "a\r\nb" gives a, Return, b.
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
                QTest::keyClick(edit, Qt::Key_Return);
                continue;
            }
            QString typed{QChar(c)};
            // A surrogate pair is sent as one key event with both units, so a character outside
            // the basic plane arrives whole.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size()) typed += QChar(text[++i]);
            // The key code is 0, so the widget takes only the event's text.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, typed);
            QApplication::sendEvent(edit, &press);
            QApplication::sendEvent(edit, &release);
        }
        settle();
    }

    void pick_drive(const Text& window_name, const Text& drive) override {
        auto* combo = qobject_cast<QComboBox*>(control(window_name, u"Drive1"));
        if (!combo) fail("no drive list", window_name);
        // The drive is looked up in the items' data, not in their shown text.
        const int i = combo->findData(qstring(drive));
        if (i < 0) fail("no such drive", drive);
        // What the pop-up list does when the user picks an item.
        combo->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which only a user's pick sends; it is emitted
        // by hand so the program's handler for a pick runs.
        emit combo->activated(i);
        settle();
    }

    void open_folder(const Text& window_name, const Text& folder) override {
        auto* tree = qobject_cast<QTreeWidget*>(control(window_name, u"Dir1"));
        if (!tree) fail("no folder list", window_name);
        QTreeWidgetItem* found = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it && !found; ++it) {
            // Each item's folder is in the data of column 0, and the first match is used.
            if ((*it)->data(0, Qt::UserRole).toString() == qstring(folder)) found = *it;
        }
        if (!found) fail("folder not in the list", folder);
        // The item is scrolled into view first, so the center of its rectangle lies inside the
        // viewport when the double click lands there.
        tree->scrollToItem(found);
        qt_input::double_click(tree->viewport(), tree->visualItemRect(found).center());
        settle();
    }

    void click_file(const Text& window_name, const Text& name) override {
        auto [list, item] = file_item(window_name, name);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        settle();
    }

    void double_click_file(const Text& window_name, const Text& name) override {
        auto [list, item] = file_item(window_name, name);
        qt_input::double_click(list->viewport(), list->visualItemRect(item).center());
        settle();
    }

    void close_box(const Text& window_name) override {
        window(window_name)->close();
        settle();
    }

    void resize_by(const Text& window_name, int dx, int dy) override {
        QWidget* w = window(window_name);
        // The change is given in twips and turned into pixels. expandedTo keeps a shrink from
        // asking for a negative size.
        const QSize to = w->size() + QSize(pixels(dx), pixels(dy));
        w->resize(to.expandedTo(QSize(0, 0)));
        settle();
    }

    void press_key(const Text& window_name, const Text& name, Key key) override {
        QWidget* target = focus_on(window_name, name);
        QTest::keyClick(target, qt_key(key));
        settle();
    }

    void press_letter(const Text& window_name, const Text& name, char16_t letter, bool alt) override {
        QWidget* target = focus_on(window_name, name);
        // The letter is cut to one char for QTest, so only letters in that range arrive as typed.
        // With Alt the key goes out with Alt held.
        QTest::keyClick(target, static_cast<char>(letter), alt ? Qt::AltModifier : Qt::NoModifier);
        settle();
    }

    // ---- What the user sees

    std::vector<ShownMessage> take_messages() override { return std::exchange(messages, {}); }

    Text caption(const Text& window_name) override { return platform::caption(handle(window_name)); }

    Text text(const Text& window_name, const Text& name) override {
        platform::Control* c = platform::qt_testing::control_handle(window_name, name);
        if (!c) fail("no control", name);
        return platform::text(c);
    }

    Size outer_size(const Text& window_name) override {
        const QRect frame = window(window_name)->frameGeometry();
        // The frame counts in both width and height. Example: at 96 logical dpi, 800 pixels are
        // 800 × 1440 / 96 = 12000 twips.
        return {twips(frame.width()), twips(frame.height())};
    }

    Point position(const Text& window_name) override {
        const QRect frame = window(window_name)->frameGeometry();
        return {twips(frame.x()), twips(frame.y())};
    }

    Size screen_size() override {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return {twips(screen.width()), twips(screen.height())};
    }

    Size control_size(const Text& window_name, const Text& name) override {
        platform::Control* c = platform::qt_testing::control_handle(window_name, name);
        if (!c) fail("no control", name);
        const platform::Size s = platform::size(c);
        return {s.width, s.height};
    }

    Text folder_list_path(const Text& window_name) override {
        platform::Control* c = platform::qt_testing::control_handle(window_name, u"Dir1");
        if (!c) fail("no folder list", window_name);
        // The folder path is read through platform.h, not from the tree widget.
        return platform::folder_path(c);
    }

    std::vector<Text> file_list_names(const Text& window_name) override {
        auto* list = qobject_cast<QListWidget*>(control(window_name, u"File1"));
        if (!list) fail("no file list", window_name);
        std::vector<Text> names;
        for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdU16String());
        return names;
    }

    Text drive_list_drive(const Text& window_name) override {
        auto* combo = qobject_cast<QComboBox*>(control(window_name, u"Drive1"));
        if (!combo) fail("no drive list", window_name);
        return combo->currentData().toString().toStdU16String();
    }

    Text current_folder() override { return platform::current_folder(); }

    std::vector<Text> open_windows() override {
        std::vector<Text> names;
        for (QWidget* w : platform::qt_testing::windows()) {
            if (w->isVisible()) names.push_back(w->objectName().toStdU16String());
        }
        return names;
    }

    Text front_window() override {
        // The active window is named only when it is one of the program's windows; any other
        // window, or none, gives an empty name.
        QWidget* active = QApplication::activeWindow();
        for (QWidget* w : platform::qt_testing::windows()) {
            if (w == active) return w->objectName().toStdU16String();
        }
        return {};
    }

    bool program_ended() override { return platform::qt_testing::program_ended(); }

    Focus focus() override {
        QWidget* active = QApplication::activeWindow();
        QWidget* focused = QApplication::focusWidget();
        for (QWidget* w : platform::qt_testing::windows()) {
            if (w != active) continue;
            Focus where{w->objectName().toStdU16String(), {}};
            // The control is named only if the focused widget is in the active window and looking
            // up its name gives back the same widget. An inner widget of a control, or one whose
            // name matches nothing, leaves the control empty.
            if (focused && focused->window() == w && platform::qt_testing::find_control(where.window, focused->objectName().toStdU16String()) == focused)
                where.control = focused->objectName().toStdU16String();
            return where;
        }
        return {};
    }

protected:
    // A message box is answered with OK from inside its own event loop, and recorded.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every event is let through, since false is returned on each path; only the Show event of
        // a message box is acted on.
        if (event->type() != QEvent::Show) return false;
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box) return false;
        QWidget* main = platform::qt_testing::find_window(u"Form1");
        // The box is recorded when it shows, together with whether Form1 was then visible.
        messages.push_back({box->windowTitle().toStdU16String(), box->text().toStdU16String(),
                            main && main->isVisible()});
        QPointer<QMessageBox> answered = box;
        // The OK click is queued, so it runs inside the box's own event loop once that loop runs.
        // The QPointer skips the click if the box is already gone.
        QMetaObject::invokeMethod(
            box,
            [answered] {
                if (answered) answered->button(QMessageBox::Ok)->click();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    // The logical dpi of the primary screen is used in both directions of the conversion.
    static double dpi() { return QGuiApplication::primaryScreen()->logicalDotsPerInch(); }
    static int twips(int pixels) { return qRound(pixels * 1440.0 / dpi()); }
    // Example at 96 dpi: 150 twips are 150 × 96 / 1440 = 10 pixels, and both ways round to the
    // nearest whole number.
    static int pixels(int twips) { return qRound(twips * dpi() / 1440.0); }

    QWidget* window(const Text& name) {
        QWidget* w = platform::qt_testing::find_window(name);
        if (!w) fail("no open window", name);
        return w;
    }

    platform::Window* handle(const Text& name) {
        platform::Window* w = platform::qt_testing::window_handle(name);
        if (!w) fail("no open window", name);
        return w;
    }

    QWidget* control(const Text& window_name, const Text& name) {
        QWidget* c = platform::qt_testing::find_control(window_name, name);
        if (!c) fail("no control", window_name + u"." + name);
        return c;
    }

    static Qt::Key qt_key(Key key) {
        switch (key) {
            case Key::enter: return Qt::Key_Return;
            case Key::escape: return Qt::Key_Escape;
            case Key::space: return Qt::Key_Space;
            case Key::up: return Qt::Key_Up;
            case Key::down: return Qt::Key_Down;
            case Key::home: return Qt::Key_Home;
            case Key::end: return Qt::Key_End;
            case Key::page_up: return Qt::Key_PageUp;
            case Key::page_down: return Qt::Key_PageDown;
        }
        // Any value outside the listed keys gives Key_unknown.
        return Qt::Key_unknown;
    }

    // The window comes forward and the control takes the keys, as a click or Tab gives them.
    QWidget* focus_on(const Text& window_name, const Text& name) {
        QWidget* w = window(window_name);
        QWidget* target = control(window_name, name);
        w->activateWindow();
        // The focus is given as a Tab would give it, after the window comes forward, and the
        // settle lets the activation happen before any key is sent.
        target->setFocus(Qt::TabFocusReason);
        settle();
        return target;
    }

    std::pair<QListWidget*, QListWidgetItem*> file_item(const Text& window_name, const Text& name) {
        auto* list = qobject_cast<QListWidget*>(control(window_name, u"File1"));
        if (!list) fail("no file list", window_name);
        // Only an exact match of the shown text counts; with duplicate names the first one is
        // used. It is scrolled into view so that the clicks land on it.
        const auto found = list->findItems(qstring(name), Qt::MatchExactly);
        if (found.isEmpty()) fail("file not in the list", name);
        list->scrollToItem(found.front());
        return {list, found.front()};
    }

    fs::path world, work;
    // These are the boxes recorded by eventFilter and not yet taken.
    std::vector<ShownMessage> messages;
};

}  // namespace

// Each driver makes its own temporary world folder, which its destructor removes.
std::unique_ptr<Driver> make_driver() { return std::make_unique<QtDriver>(); }

}  // namespace scenarios

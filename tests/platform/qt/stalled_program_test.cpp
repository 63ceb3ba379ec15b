// The whole program on the Qt backend over a real FUSE mount whose server stops answering
// (a stalled NFS or sshfs mount): every command gives up within the limit, says so, keeps
// the editor's text and leaves the window handling events.
#include "core/files.h"
#include "core/state.h"
#include "platform/platform.h"
#include "platform/posix/backend.h"
#include "tests/platform/qt/fuse_server.h"
#include "tests/platform/qt/qt_backend.h"
#include "ui/ui.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace qt_tests;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#ifdef MAVO_STALLED_FUSE

// Sets an environment variable for a scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1); else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

Text text_of(const fs::path& path) { return QString::fromStdString(path.string()).toStdU16String(); }

// Answers every message box with OK from its own event loop, and records when and what.
class Messages : public QObject {
public:
    Messages() { qApp->installEventFilter(this); }
    ~Messages() override { qApp->removeEventFilter(this); }
    std::vector<Text> texts;
    Clock::time_point last;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() != QEvent::Show || !box) return false;
        texts.push_back(box->text().toStdU16String());
        last = Clock::now();
        QPointer<QMessageBox> answered = box;
        QMetaObject::invokeMethod(
            box, [answered] { if (answered) answered->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
        return false;
    }
};

class StalledProgram : public QtBackend {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a FUSE file system";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing";
        char pattern[] = "/tmp/mavo-qt-stops-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        holder = pattern;
        served = holder / "served";
        point = holder / "mount";
        local = holder / "local";
        fs::create_directories(served / "tools");
        fs::create_directory(point);
        fs::create_directory(local);
        std::ofstream(served / "a.cpp") << "int main() {}\r\n";
        const std::string stop = (holder / "stop").string();
        if (!server.start(point, {"--serve", served.string(), "--stop-when", stop, "-f", "-s", "-o",
                                  "attr_timeout=0,entry_timeout=0,negative_timeout=0"}))
            GTEST_SKIP() << "the FUSE mount was refused here";
        // The program starts in a folder of its own, with no settings file there.
        ASSERT_TRUE(platform::set_current_folder(text_of(local)));
        ::alarm(90);  // a hang fails the test instead of stopping the run
    }
    void TearDown() override {
        ::alarm(0);
        answer_again();
        for (int i = 0; i < 2000 && core::still_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QtBackend::TearDown();
        platform::set_current_folder(u"/");
        server.stop();
        std::error_code error;
        fs::remove_all(holder, error);
    }
    void stop_answering() { std::ofstream(holder / "stop").close(); }
    void answer_again() {
        std::error_code error;
        fs::remove(holder / "stop", error);
    }

    void start(std::vector<Text> arguments = {}) {
        platform::qt_testing::set_program_arguments(std::move(arguments));
        ui::start_program();
        QApplication::processEvents();
    }
    static QMainWindow* main() { return qobject_cast<QMainWindow*>(platform::qt_testing::find_window(u"Form1")); }
    static QPlainTextEdit* editor() {
        return qobject_cast<QPlainTextEdit*>(platform::qt_testing::find_control(u"Form1", u"Text1"));
    }
    static void choose(const QString& item) {
        for (QAction* title : main()->menuBar()->actions())
            if (title->menu())
                for (QAction* action : title->menu()->actions())
                    if (action->text() == item) return action->trigger();
        FAIL() << "no menu item " << item.toStdString();
    }
    // The picker `window` given `path`, then OK.
    static void ok(const Text& window, const Text& path) {
        auto* box = qobject_cast<QLineEdit*>(platform::qt_testing::find_control(window, u"Text1"));
        ASSERT_TRUE(box);
        box->setText(QString::fromStdU16String(path));
        qobject_cast<QPushButton*>(platform::qt_testing::find_control(window, u"Command1"))->click();
    }
    // How long `command` held the window, with the messages it showed.
    std::chrono::milliseconds held(const std::function<void()>& command) {
        messages.texts.clear();
        const auto start = Clock::now();
        command();
        QApplication::processEvents();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::printf("[ measured ] %lld ms from the command to its return (%zu message(s))\n",
                    static_cast<long long>(took.count()), messages.texts.size());
        return took;
    }
    // The window still handles events: the editor takes a key, and a dialog opens and closes.
    void expect_the_window_answers() {
        ASSERT_TRUE(main() && main()->isVisible());
        const QString before = editor()->toPlainText();
        editor()->moveCursor(QTextCursor::End);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(editor(), &press);
        EXPECT_EQ(editor()->toPlainText(), before + "x");
        choose(QStringLiteral("open"));
        QApplication::processEvents();
        ASSERT_TRUE(platform::qt_testing::find_window(u"Form2"));
        qobject_cast<QPushButton*>(platform::qt_testing::find_control(u"Form2", u"Command2"))->click();
        QApplication::processEvents();
    }

    fs::path holder, served, point, local;
    FuseServer server;
    Messages messages;
};

// The limit, and the 3 s in which the user is told: a hang shows as many times that.
constexpr auto told_within = std::chrono::seconds(10);

// Row 1: a file opened from the mount while it answered; the server stops; the user types
// and compiles, or saves.
TEST_F(StalledProgram, AFileOpenedBeforeItStoppedIsSavedOrCompiledWithoutAHang) {
    const Text a = text_of(point / "a.cpp");
    start({a});
    ASSERT_EQ(core::state.source_path, a);
    core::state.compiler_path = text_of(local / "cc");
    editor()->setPlainText(QStringLiteral("int main() { return 1; }"));
    stop_answering();
    for (const QString item : {QStringLiteral("compile"), QStringLiteral("save")}) {
        const auto took = held([&] {
            choose(item);
            if (item == QStringLiteral("save")) ok(u"Form3", a);
        });
        EXPECT_LT(took, told_within) << item.toStdString();
        // Save first enters the file's folder for its dialog: that too is told, in time.
        std::vector<Text> told = {u"「" + a + u"」に書き込めません。応答がありません"};
        if (item == QStringLiteral("save")) told.insert(told.begin(), u"「" + text_of(point) + u"」を開けません。応答がありません");
        EXPECT_EQ(messages.texts, told) << item.toStdString();
        EXPECT_EQ(editor()->toPlainText(), QStringLiteral("int main() { return 1; }"));
    }
    expect_the_window_answers();
}

// Rows 2 and 3: a path on the stopped mount typed into the open or save dialog.
TEST_F(StalledProgram, APathOnTheStoppedMountIsOpenedOrSavedWithoutAHang) {
    start();
    editor()->setPlainText(QStringLiteral("unsaved"));
    stop_answering();
    const Text a = text_of(point / "a.cpp"), fresh = text_of(point / "new.cpp");
    auto took = held([&] {
        choose(QStringLiteral("open"));
        ok(u"Form2", a);
    });
    EXPECT_LT(took, told_within);
    EXPECT_EQ(messages.texts, std::vector<Text>{u"「" + a + u"」を開けません。応答がありません"});
    qobject_cast<QPushButton*>(platform::qt_testing::find_control(u"Form2", u"Command2"))->click();
    took = held([&] {
        choose(QStringLiteral("save"));
        ok(u"Form3", fresh);
    });
    EXPECT_LT(took, told_within);
    EXPECT_EQ(messages.texts, std::vector<Text>{u"「" + fresh + u"」に書き込めません。応答がありません"});
    qobject_cast<QPushButton*>(platform::qt_testing::find_control(u"Form3", u"Command2"))->click();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("unsaved"));
    expect_the_window_answers();
}

// Row 4: started with a file on the stopped mount named on the command line.
TEST_F(StalledProgram, StartedWithAFileOnTheStoppedMountTheWindowHandlesEvents) {
    stop_answering();
    const Text a = text_of(point / "a.cpp");
    const auto took = held([&] { start({a}); });
    EXPECT_LT(took, told_within);
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back(), u"「" + a + u"」を開けません。応答がありません");
    EXPECT_EQ(core::state.source_path, u"");
    expect_the_window_answers();
}

// Row 5: a local source and compiler, and a folder on PATH on the stopped mount, where the
// terminal is looked for.
TEST_F(StalledProgram, AFolderOnPathOnTheStoppedMountLeavesCompileAnswering) {
    const std::string path = (point / "tools").string() + ":/usr/bin:/bin";
    ScopedVariable on_path("PATH", path.c_str()), display("DISPLAY", ":99");
    std::ofstream(local / "b.cpp") << "int main() {}\r\n";
    std::ofstream(local / "cc") << "#!/bin/sh\n";
    fs::permissions(local / "cc", fs::perms(0755));
    // The terminal is found on the stopped folder once it answers again; it says so if run.
    const fs::path started = holder / "terminal-started";
    std::ofstream(served / "tools" / "x-terminal-emulator") << "#!/bin/sh\necho started > '" << started.string() << "'\n";
    fs::permissions(served / "tools" / "x-terminal-emulator", fs::perms(0755));
    start({text_of(local / "b.cpp")});
    core::state.compiler_path = text_of(local / "cc");
    stop_answering();
    const auto took = held([&] { choose(QStringLiteral("compile")); });
    EXPECT_LT(took, told_within);
    EXPECT_EQ(messages.texts, std::vector<Text>{u"起動エラー\n応答がありません"});
    expect_the_window_answers();

    // The launch given up on never starts its terminal later.
    answer_again();
    for (int i = 0; i < 2000 && core::still_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(core::still_running());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a terminal just started would have written by now
    EXPECT_FALSE(fs::exists(started)) << "the terminal started once the folder answered";
}

#endif

}  // namespace

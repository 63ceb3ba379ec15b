// The Qt backend on its own, through the real widgets: menus and their captions.
#include "tests/platform/qt/qt_backend.h"
#include "platform/platform.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace qt_tests;

// Builds the menu straight from set_menu without showing the window, then reads the real QMenuBar.
// Each item's callback records its own name, so the order of `clicked` shows which callbacks ran
// and in what order.
TEST_F(QtBackend, MenusCarryTheirCaptionsExactlyWithoutKeys) {
    platform::Window* w = window();
    std::vector<Text> clicked;
    const auto item = [&](Text name, Text caption) {
        // `name` is captured by value so each item records its own name; `clicked` is captured by
        // reference, and the callbacks are only triggered inside this test body, while it is
        // alive.
        return platform::MenuItem{name, caption, [&clicked, name] { clicked.push_back(name); }};
    };
    platform::set_menu(w, {{u"menu_file", u"file", {item(u"menu_new", u"new"), item(u"menu_amp", u"a&b")}},
                           {u"menu_compile", u"compile", {item(u"menu_dos_prompt", u"dos prompt")}}});
    auto* main = qobject_cast<QMainWindow*>(platform::qt_testing::find_window(u"Form1"));
    // The bar's actions are the titles in the order given to set_menu; each title's menu() is the
    // popup that holds that title's items.
    const QList<QAction*> titles = main->menuBar()->actions();
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text(), "file");
    EXPECT_EQ(titles[1]->text(), "compile");
    EXPECT_EQ(titles[0]->menu()->objectName(), "menu_file");
    const QList<QAction*> items = titles[0]->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), "menu_new");
    EXPECT_EQ(items[0]->text(), "new");
    // '&' is shown as itself, so it makes no access key.
    EXPECT_EQ(items[1]->text(), "a&&b");
    // With the ampersand doubled, mnemonic() finds no access letter in the stored text, so Alt+B
    // opens nothing.
    EXPECT_TRUE(QKeySequence::mnemonic(items[1]->text()).isEmpty());
    for (QAction* a : items) EXPECT_TRUE(a->shortcut().isEmpty());
    // trigger() runs an item's callback without opening any popup. The expected list is therefore
    // just these two triggers in order, one item from each title.
    items[1]->trigger();
    titles[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(clicked, (std::vector<Text>{u"menu_amp", u"menu_dos_prompt"}));
}

// How a key reaches the menu bar from the editor: Alt alone (pressed and released, nothing
// between) or F10 alone, as on Windows.
struct MenuKeyCase {
    // Label used as the suffix of the generated test names and in failure output.
    const char* name;
    // Sends the whole key sequence to the given widget. The tests call it on the editor to enter
    // the bar, and on the bar to leave it.
    std::function<void(QWidget*)> press;
};

// Lets gtest print a case by its label instead of dumping the struct's bytes, since the
// std::function member has no printer.
void PrintTo(const MenuKeyCase& c, std::ostream* out) { *out << c.name; }

// Parameterised over the two ways in. Each test starts with a shown, active main window holding a
// multi-line text box with focus, and a two-title menu.
class MenuKeys : public QtBackend, public ::testing::WithParamInterface<MenuKeyCase> {
protected:
    // Names of triggered items in order. Empty means no item ran.
    std::vector<Text> clicked;
    QMenuBar* bar = nullptr;
    QWidget* editor = nullptr;

    // Everything is created before show_window. The window must be active before the editor takes
    // focus, because the tests compare against QApplication::focusWidget.
    void SetUp() override {
        platform::Window* w = window();
        platform::create_text_box(w, u"Text1", {0, 0, 7815, 4995}, platform::TextBoxKind::multi_line);
        const auto item = [this](Text name, Text caption) {
            return platform::MenuItem{name, caption, [this, name] { clicked.push_back(name); }};
        };
        platform::set_menu(w, {{u"menu_file", u"file", {item(u"menu_new", u"new"), item(u"menu_open", u"open")}},
                               {u"menu_compile", u"compile", {item(u"menu_compile_go", u"compile")}}});
        platform::show_window(w);
        auto* main = qobject_cast<QMainWindow*>(platform::qt_testing::find_window(u"Form1"));
        // A fatal failure here stops the set-up, and gtest then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        bar = main->menuBar();
        editor = platform::qt_testing::find_control(u"Form1", u"Text1");
        editor->setFocus();
    }
};

// Enter the bar, move Right to the second title, open it with Down, then choose with Down and
// Return. That menu holds one item, so Return triggers menu_compile_go.
TEST_P(MenuKeys, EnterTheMenuBarWhichTheArrowsAndEnterThenUse) {
    GetParam().press(editor);
    ASSERT_EQ(bar->activeAction(), bar->actions().at(0)) << "the first title is marked";
    EXPECT_EQ(QApplication::focusWidget(), bar);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu opens yet";
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(bar->activeAction(), bar->actions().at(1));
    QTest::keyClick(bar, Qt::Key_Down);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_EQ(popup, bar->actions().at(1)->menu());
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(clicked, std::vector<Text>{u"menu_compile_go"});
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // After the item runs, focus goes back to the editor that had it before the bar was entered.
    EXPECT_EQ(QApplication::focusWidget(), editor);
}

// The same key works as a toggle: sent again to the bar, it clears the marked title and gives
// focus back to the editor without triggering anything.
TEST_P(MenuKeys, LeaveTheMenuBarPressedAgain) {
    GetParam().press(editor);
    ASSERT_EQ(QApplication::focusWidget(), bar);
    GetParam().press(bar);
    EXPECT_EQ(bar->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_TRUE(clicked.empty());
}

// The name generator gives each instantiation the case's label, so the tests end in /Alt and /F10.
INSTANTIATE_TEST_SUITE_P(Keys, MenuKeys,
                         ::testing::Values(MenuKeyCase{"Alt",
                                                       [](QWidget* w) {
                                                           // A separate press and release stand for Alt pressed
                                                           // alone. The press carries AltModifier and the
                                                           // release carries none, with no other key between
                                                           // them.
                                                           QTest::keyPress(w, Qt::Key_Alt, Qt::AltModifier);
                                                           QTest::keyRelease(w, Qt::Key_Alt, Qt::NoModifier);
                                                       }},
                                           MenuKeyCase{"F10", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F10); }}),
                         [](const auto& info) { return info.param.name; });

// Uses only the fixture's SetUp, so it runs without a parameter and never calls GetParam.
TEST_F(MenuKeys, AltWithALetterTypesNothingAndOpensNothing) {
    // The first letters of both titles and of an item, a digit and a space, each with Alt and with
    // Alt+Shift. None of them may type, mark a title or open a popup.
    for (char letter : {'f', 'c', 'n', '1', ' '}) {
        QTest::keyClick(editor, letter, Qt::AltModifier);
        QTest::keyClick(editor, letter, Qt::AltModifier | Qt::ShiftModifier);
    }
    EXPECT_EQ(platform::text(platform::qt_testing::control_handle(u"Form1", u"Text1")), u"");
    EXPECT_EQ(bar->activeAction(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_TRUE(clicked.empty());
    // Ctrl+Alt (AltGr on some keyboards) still types.
    QTest::keyClick(editor, 'q', Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(editor, 'f');
    EXPECT_EQ(platform::text(platform::qt_testing::control_handle(u"Form1", u"Text1")), u"qf");
}

}  // namespace

// The Qt backend on its own, through the real widgets: menus and their captions.
#include "tests/platform/qt/qt_backend.h"
#include "platform/platform.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

using namespace qt_tests;

TEST_F(QtBackend, MenusCarryTheirCaptionsExactlyWithoutKeys) {
    platform::Window* w = window();
    std::vector<Text> clicked;
    const auto item = [&](Text name, Text caption) {
        return platform::MenuItem{name, caption, [&clicked, name] { clicked.push_back(name); }};
    };
    platform::set_menu(w, {{u"menu_file", u"file", {item(u"menu_new", u"new"), item(u"menu_amp", u"a&b")}},
                           {u"menu_compile", u"compile", {item(u"menu_dos_prompt", u"dos prompt")}}});
    auto* main = qobject_cast<QMainWindow*>(platform::qt_testing::find_window(u"Form1"));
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
    EXPECT_TRUE(QKeySequence::mnemonic(items[1]->text()).isEmpty());
    for (QAction* a : items) EXPECT_TRUE(a->shortcut().isEmpty());
    items[1]->trigger();
    titles[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(clicked, (std::vector<Text>{u"menu_amp", u"menu_dos_prompt"}));
}

}  // namespace

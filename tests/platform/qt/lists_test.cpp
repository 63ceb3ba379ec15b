// The Qt backend on its own, through the real widgets: the drive, folder and file lists
// on real folders.
#include "tests/platform/qt/qt_backend.h"
#include "core/source_file.h"
#include "platform/platform.h"
#include "tests/support/qt/input.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qt_tests;
namespace fs = std::filesystem;

// Each test runs in a fresh folder under /tmp that is the working folder. It holds files,
// subfolders, hidden entries, a named pipe and a symbolic link to a file, so the lists' filtering
// can be checked.
class Lists : public QtBackend {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the buffer itself, so pattern becomes the folder's path.
        char pattern[] = "/tmp/mavo-qt-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        saved = fs::current_path();
        fs::create_directories(root / "src" / "deep");
        fs::create_directories(root / "ソ");
        fs::create_directories(root / ".hidden_folder");
        for (const char* f : {"b.txt", "A.cpp", ".hidden", "src/x.cpp"}) std::ofstream(root / f) << "x";
        ::mkfifo((root / "pipe").c_str(), 0644);
        // A link to an ordinary file counts as a file in the list.
        fs::create_symlink(root / "b.txt", root / "link.txt");
        // The lists start at the working folder, so this root is what they show first.
        fs::current_path(root);
    }
    void TearDown() override {
        // The backend is taken down first, and only then is the working folder restored and the
        // folder removed.
        QtBackend::TearDown();
        fs::current_path(saved);
        fs::remove_all(root);
    }
    static QStringList names(QListWidget* list) {
        QStringList n;
        for (int i = 0; i < list->count(); ++i) n << list->item(i)->text();
        return n;
    }
    fs::path root, saved;
};

TEST_F(Lists, TheFileListShowsOrdinaryFilesAndSelectsByClick) {
    std::vector<Text> clicks;
    platform::Window* w = picker(&clicks);
    platform::show_window(w);
    auto* list = qobject_cast<QListWidget*>(platform::qt_testing::find_control(u"Form2", u"File1"));
    // The folders, the hidden file and the pipe are absent; the link is listed. Names are in the
    // order A.cpp, b.txt, link.txt.
    EXPECT_EQ(names(list).join('|').toStdString(), "A.cpp|b.txt|link.txt");
    // Item 1 is b.txt.
    QListWidgetItem* b = list->item(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(b).center());
    EXPECT_EQ(clicks, std::vector<Text>{u"File1.click"});
    EXPECT_TRUE(b->isSelected());
    // A double click reports its own dblclick event after the click.
    qt_input::double_click(list->viewport(), list->visualItemRect(b).center());
    EXPECT_EQ(clicks.back(), u"File1.dblclick");
    // The arrow keys choose a file as a click does; a key that moves nothing clicks nothing.
    clicks.clear();
    // Down from b.txt reaches link.txt and fires a click. The second Down is at the last item and
    // moves nothing, so exactly one click is recorded.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentItem()->text(), "link.txt");
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(clicks, std::vector<Text>{u"File1.click"});
}

TEST_F(Lists, TheFolderListShowsTheTreeDownToItsFolderAndOpensOnActivation) {
    std::vector<Text> clicks;
    platform::Window* w = picker(&clicks);
    platform::show_window(w);
    auto* tree = qobject_cast<QTreeWidget*>(platform::qt_testing::find_control(u"Form2", u"Dir1"));
    QStringList shown;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // Only items with a non-empty visual rectangle are counted, that is, items under expanded
        // branches.
        if (!tree->visualItemRect(*it).isEmpty()) shown << (*it)->text(0);
    }
    // Expected: the root, every component of the test folder's path, then its visible subfolders
    // src and ソ. .hidden_folder is left out, and deep is not shown because src is not yet
    // expanded.
    QStringList expected{"/"};
    expected << QString::fromStdString(root.string()).split('/', Qt::SkipEmptyParts);
    expected << "src" << QString::fromUtf8("ソ");
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(tree->currentItem()->text(0), QString::fromStdString(root.filename().string()));

    // src is the current folder's first child.
    QTreeWidgetItem* src = tree->currentItem()->child(0);
    tree->scrollToItem(src);
    // Activating src fires the folder list's callback once, makes src current and fills in its one
    // subfolder.
    qt_input::double_click(tree->viewport(), tree->visualItemRect(src).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, std::vector<Text>{u"Dir1"});
    ASSERT_EQ(tree->currentItem()->text(0), "src");
    ASSERT_EQ(tree->currentItem()->childCount(), 1);
    EXPECT_EQ(tree->currentItem()->child(0)->text(0), "deep");
}

TEST_F(Lists, AFolderThatCannotBeReadLeavesTheListsAsTheyWere) {
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* dir = platform::create_folder_list(w, u"Dir1", {0, 0, 1800, 2000}, nullptr, nullptr);
    platform::Control* files = platform::create_file_list(w, u"File1", {0, 0, 1800, 2000}, nullptr, nullptr);
    const Text here = platform::folder_path(dir);
    // An empty path, a missing name and a file are refused by both lists, and the folder list
    // keeps its folder.
    for (const Text& bad : {Text(), Text(u"missing"), Text(u"b.txt")}) {
        EXPECT_FALSE(platform::set_folder_path(dir, bad)) << visible(bad);
        EXPECT_FALSE(platform::set_file_list_path(files, bad)) << visible(bad);
        EXPECT_EQ(platform::folder_path(dir), here);
    }
    // A relative path is resolved against the working folder and .. is collapsed: src/deep/..
    // becomes the root's src.
    EXPECT_TRUE(platform::set_folder_path(dir, u"src/deep/.."));
    EXPECT_EQ(platform::folder_path(dir), here + u"/src");
    // The root is accepted as "/" with nothing appended.
    EXPECT_TRUE(platform::set_folder_path(dir, u"/"));
    EXPECT_EQ(platform::folder_path(dir), u"/");
}

// A folder and a file whose names are not UTF-8 (Latin-1 bytes, a Shift_JIS name with a
// 0x5C trail byte) are listed, entered, clicked, opened and saved; the names and the
// content keep their bytes.
TEST_F(Lists, NamesThatAreNotUtf8AreListedOpenedAndSaved) {
    const std::string folder_name = "caf\xE9";
    const std::string file_name = "\x83\x5C\x81\x5B\x83\x58.cpp";  // ソース.cpp in Shift_JIS
    const std::string content = "// \x83\x5C\x95\x5C\r\n\xED\x40\r\n";
    const fs::path folder = root / folder_name;
    fs::create_directory(folder);
    std::ofstream(folder / file_name, std::ios::binary) << content;

    int changes = 0;
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* dir = platform::create_folder_list(w, u"Dir1", {0, 0, 1800, 3000}, [&] { ++changes; }, nullptr);
    platform::Control* files = platform::create_file_list(w, u"File1", {1900, 0, 1800, 3000}, nullptr, nullptr);
    platform::show_window(w);
    auto* tree = qobject_cast<QTreeWidget*>(platform::qt_testing::find_control(u"Form2", u"Dir1"));
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < tree->currentItem()->childCount(); ++i)
        if (tree->currentItem()->child(i)->text(0).startsWith(QStringLiteral("caf"))) item = tree->currentItem()->child(i);
    ASSERT_TRUE(item) << "the folder is not listed";
    // The byte 0xE9 that is not UTF-8 shows as the lone surrogate U+DCE9 (0xDC00 plus the byte),
    // so the name can be turned back into its exact bytes.
    EXPECT_EQ(item->text(0), QString(QStringLiteral("caf")) + QChar(0xDCE9));
    tree->scrollToItem(item);
    qt_input::double_click(tree->viewport(), tree->visualItemRect(item).center());
    QCoreApplication::processEvents();
    // Entering the folder fires the change callback exactly once.
    EXPECT_EQ(changes, 1);
    const Text entered = platform::folder_path(dir);
    // The file list can open the entered folder only if folder_path carried the undecodable byte
    // back intact.
    ASSERT_TRUE(platform::set_file_list_path(files, entered));
    auto* list = qobject_cast<QListWidget*>(platform::qt_testing::find_control(u"Form2", u"File1"));
    ASSERT_EQ(list->count(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    // The full path is built from the entered folder and the clicked file's name, both still
    // carrying their original bytes.
    const Text path = entered + u"/" + platform::selected_file(files);

    core::SourceEncoding encoding;
    // load_source reports the encoding it detected, so write_source can write back in the same
    // one.
    const std::optional<Text> read = core::load_source(path, &encoding);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->substr(0, 7), u"// ソ表\r\n");
    ASSERT_TRUE(core::write_source(path, *read, encoding));
    std::ifstream in(folder / file_name, std::ios::binary);
    // The file gets back its original bytes followed by one more CRLF.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content + "\r\n");
    // Still a single entry: the save went to the same name and created no file under a changed
    // name.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(Lists, TheDriveListShowsMountPointsRootFirstAndStartsAtTheWorkingFolders) {
    int changes = 0;
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* drives = platform::create_drive_list(w, u"Drive1", {0, 0, 1800, 300}, [&] { ++changes; });
    auto* combo = qobject_cast<QComboBox*>(platform::qt_testing::find_control(u"Form2", u"Drive1"));
    ASSERT_GE(combo->count(), 1);
    // The root mount point is always listed first.
    EXPECT_EQ(combo->itemText(0), "/");
    const Text drive = platform::drive(drives);
    const QString root_text = QString::fromStdString(root.string());
    const QString d = QString::fromStdU16String(drive);
    // The starting drive is either the root or a mount point whose path is a prefix of the test
    // folder.
    EXPECT_TRUE(d == "/" || root_text.startsWith(d + "/")) << d.toStdString();
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_FALSE(combo->itemText(i).startsWith("/proc")) << combo->itemText(i).toStdString();
    // Picking the drive shown is no change; set_drive fires nothing.
    emit combo->activated(combo->currentIndex());
    // Neither activating the current entry nor setting the drive in code counts as a change.
    platform::set_drive(drives, u"/");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(platform::drive(drives), u"/");
}

TEST_F(Lists, TheDriveListShowsTheHomeFolderSecondAndStartsThereForAFolderInIt) {
    // HOME is pointed at the test folder only while the list is being built.
    const char* saved_home = std::getenv("HOME");
    const std::string kept = saved_home ? saved_home : "";
    ::setenv("HOME", root.c_str(), 1);
    fs::current_path(root / "src" / "deep");
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* drives = platform::create_drive_list(w, u"Drive1", {0, 0, 1800, 300}, nullptr);
    // HOME is restored before any assertion, so that a failing ASSERT cannot leave it changed for
    // later tests.
    if (saved_home) ::setenv("HOME", kept.c_str(), 1); else ::unsetenv("HOME");
    auto* combo = qobject_cast<QComboBox*>(platform::qt_testing::find_control(u"Form2", u"Drive1"));
    ASSERT_GE(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "/");
    // The home folder comes second, right after the root.
    EXPECT_EQ(combo->itemText(1), QString::fromStdString(root.string()));
    // The working folder lies inside the home folder, so the list starts at the home folder rather
    // than at the root.
    EXPECT_EQ(platform::drive(drives), QString::fromStdString(root.string()).toStdU16String());
}

}  // namespace

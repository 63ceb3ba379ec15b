// The drive, folder and file lists.
#include "platform/events.h"
#include "platform/qt/qt_internal.h"
#include "platform/posix/host.h"

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <optional>

namespace platform {
namespace {

using qt::to_qstring;
using qt::to_text;

// ---- Files: a file chosen with the arrow keys is clicked as much as one chosen with the
// mouse, as in a Windows file list.

class FileList final : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void()> keyboard_click;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QListWidgetItem* before = selected();
        QListWidget::keyPressEvent(event);
        // The line a moving key leaves the focus on is selected, as in a Windows list box,
        // also when it is the line the focus alone had marked (Home on the first line).
        QListWidgetItem* current = currentItem();
        if (current && !current->isSelected() && moves_the_focus(event->key()))
            setCurrentItem(current, QItemSelectionModel::ClearAndSelect);
        const QListWidgetItem* now = selected();
        if (now && now != before) dispatch_event(keyboard_click);
    }

private:
    const QListWidgetItem* selected() const {
        const QListWidgetItem* current = currentItem();
        return current && current->isSelected() ? current : nullptr;
    }

    static bool moves_the_focus(int key) {
        switch (key) {
            case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
            case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
                return true;
            default:
                return false;
        }
    }
};

// ---- Folders: the tree from "/" down to the folder, then its subfolders.

enum { path_role = Qt::UserRole };

// Every level of the tree is open and stays so: no branch marks to click on.
class FolderTree final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

// Folder paths are kept as the program's text: a name that is not valid in the locale's
// charset carries its bytes as lone surrogates (the host's names), where QDir and QFileInfo
// would lose them.
QString working_folder() { return to_qstring(current_folder()); }

QString absolute_folder(const Text& folder) {
    const QString path = to_qstring(folder);
    return QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path : working_folder() + QLatin1Char('/') + path);
}

// Looked at with a time limit, by the host: a folder on a mount whose server stopped
// answering is refused instead of hanging the program. Refused: why is recorded.
bool readable_folder(const QString& path) { return host::readable_folder(to_text(path)); }

// The line of the folder shown is the highlighted one again.
void highlight_folder(QTreeWidget* tree, const QString& path) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, path_role).toString() != path) continue;
        tree->setCurrentItem(*it);
        return;
    }
}

// The subfolders or the ordinary files of a folder (links followed, hidden names left
// out), by name regardless of case, read by the host within its limit. Nothing: the folder
// could not be read in time.
std::optional<QStringList> folder_entries(const QString& folder, bool folders) {
    const std::optional<std::vector<Text>> entries = host::folder_entries(to_text(folder), folders);
    if (!entries) return std::nullopt;
    QStringList names;
    for (const Text& name : *entries) names << to_qstring(name);
    names.sort(Qt::CaseInsensitive);
    return names;
}

void fill_folder_tree(QTreeWidget* tree, const QString& path) {
    const QIcon open = tree->style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = tree->style()->standardIcon(QStyle::SP_DirClosedIcon);
    tree->clear();
    auto* item = new QTreeWidgetItem(tree, {QStringLiteral("/")});
    item->setData(0, path_role, QStringLiteral("/"));
    item->setIcon(0, open);
    QString so_far;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        so_far += QLatin1Char('/') + part;
        item = new QTreeWidgetItem(item, {part});
        item->setData(0, path_role, so_far);
        item->setIcon(0, open);
    }
    QTreeWidgetItem* current = item;
    const QStringList subfolders = folder_entries(path, true).value_or(QStringList());
    for (const QString& name : subfolders) {
        auto* sub = new QTreeWidgetItem(current, {name});
        sub->setData(0, path_role, so_far + QLatin1Char('/') + name);
        sub->setIcon(0, closed);
    }
    tree->expandAll();
    tree->setCurrentItem(current);
    tree->scrollToItem(current);
}

}  // namespace

Control* create_drive_list(Window* window, const Text& name, Rect place,
                           std::function<void()> change) {
    auto* combo = new QComboBox(window->client);
    // "/", the home folder and the mount points of real file systems, from the mount
    // table's text alone.
    const std::vector<Text> drives = host::drives();
    for (const Text& d : drives) combo->addItem(to_qstring(d), to_qstring(d));
    Control* control = qt::add_control(window, ControlKind::drive_list, combo, name, place);
    control->drive_index = static_cast<int>(host::drive_of_working_folder(drives));
    combo->setCurrentIndex(control->drive_index);
    // Change means the drive changed: picking the current one again is no change.
    qt::add_connection(window, QObject::connect(combo, &QComboBox::activated, combo,
                                                [control, change = std::move(change)](int i) {
                                                    if (i == control->drive_index) return;
                                                    control->drive_index = i;
                                                    dispatch_event(change);
                                                }));
    return control;
}

Control* create_folder_list(Window* window, const Text& name, Rect place,
                            std::function<void()> change,
                            std::function<void(const Text& folder, const Failure& why)> refused) {
    auto* tree = new FolderTree(window->client);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setExpandsOnDoubleClick(false);
    tree->setIndentation(tree->fontMetrics().horizontalAdvance(QLatin1Char('M')));
    Control* control = qt::add_control(window, ControlKind::folder_list, tree, name, place);
    control->folder = QDir::cleanPath(working_folder());
    fill_folder_tree(tree, control->folder);
    // Opening a folder rebuilds the tree, so it waits until the activation has unwound.
    qt::add_connection(
        window,
        QObject::connect(
            tree, &QTreeWidget::itemActivated, tree,
            [control, change = std::move(change), refused = std::move(refused)](QTreeWidgetItem* item) {
                const QString path = item->data(0, path_role).toString();
                QMetaObject::invokeMethod(
                    control->widget,
                    [control, path, change, refused] {
                        if (path == control->folder) return;
                        if (!set_folder_path(control, to_text(path))) {
                            const Failure why = last_failure();
                            highlight_folder(static_cast<QTreeWidget*>(control->widget), control->folder);
                            dispatch_event([&refused, &path, &why] { if (refused) refused(to_text(path), why); });
                            return;
                        }
                        dispatch_event(change);
                    },
                    Qt::QueuedConnection);
            }));
    return control;
}

Control* create_file_list(Window* window, const Text& name, Rect place,
                          std::function<void()> click, std::function<void()> dblclick) {
    auto* list = new FileList(window->client);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    Control* control = qt::add_control(window, ControlKind::file_list, list, name, place);
    set_file_list_path(control, current_folder());
    list->keyboard_click = click;
    qt::add_connection(window, QObject::connect(list, &QListWidget::itemClicked, list,
                                                [click = std::move(click)] {
                                                    dispatch_event(click);
                                                }));
    qt::add_connection(window, QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                                                [dblclick = std::move(dblclick)] {
                                                    dispatch_event(dblclick);
                                                }));
    return control;
}

Text drive(const Control* drive_list) {
    return to_text(static_cast<const QComboBox*>(drive_list->widget)->currentData().toString());
}

void set_drive(Control* drive_list, const Text& drive) {
    auto* combo = static_cast<QComboBox*>(drive_list->widget);
    const int i = combo->findData(to_qstring(drive));
    if (i < 0) return;
    combo->setCurrentIndex(i);
    drive_list->drive_index = i;
}

Text folder_path(const Control* folder_list) {
    return to_text(folder_list->folder);
}

bool set_folder_path(Control* folder_list, const Text& folder) {
    if (folder.empty()) return host::readable_folder(folder);  // no such folder: refused, and why
    const QString path = absolute_folder(folder);
    if (!readable_folder(path)) return false;
    folder_list->folder = path;
    fill_folder_tree(static_cast<QTreeWidget*>(folder_list->widget), path);
    return true;
}

bool set_file_list_path(Control* file_list, const Text& folder) {
    if (folder.empty()) return host::readable_folder(folder);  // no such folder: refused, and why
    const QString path = absolute_folder(folder);
    if (!readable_folder(path)) return false;
    const std::optional<QStringList> files = folder_entries(path, false);
    if (!files) return false;
    file_list->folder = path;
    auto* list = static_cast<QListWidget*>(file_list->widget);
    list->clear();
    list->addItems(*files);
    return true;
}

Text selected_file(const Control* file_list) {
    const auto* list = static_cast<const QListWidget*>(file_list->widget);
    const QListWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? to_text(item->text()) : Text();
}

}  // namespace platform

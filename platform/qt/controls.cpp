// Text boxes, buttons and the drive, folder and file lists of the Qt backend.
#include "platform/events.h"
#include "platform/qt/qt_internal.h"
#include "platform/posix/mounts.h"

#include <QComboBox>
#include <QDir>
#include <QFontMetricsF>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cerrno>
#include <climits>
#include <optional>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/failure.h"
#include "platform/posix/file_kind.h"
#include "platform/posix/names.h"

namespace platform {
namespace {

using qt::to_qstring;
using qt::to_text;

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

// The face asked for where the machine has it, else a Japanese fixed-pitch face.
QFont editor_font(const Font& font) {
    QFont f;
    f.setFamilies({to_qstring(font.face), QStringLiteral("IPAGothic"),
                   QStringLiteral("IPAゴシック"), QStringLiteral("Noto Sans Mono CJK JP"),
                   QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic")});
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPointSize(font.points > 0 ? font.points : 9);
    return f;
}

// ---- Multi-line text: the document holds the text, the line ends are put back on read.

// In a text of mixed line ends, each break carries its spelling in its own character
// format (a block's charFormat() is the format of the break before it). Undo and redo
// give a removed break back with its format, and a join removes exactly the break the
// user took away. A break the program did not load carries none and reads as CR LF.
constexpr int line_end_property = QTextFormat::UserProperty + 1;

QTextCharFormat break_format(qt::LineEnd kind) {
    QTextCharFormat format;
    format.setProperty(line_end_property, static_cast<int>(kind));
    return format;
}

qt::LineEnd break_before(const QTextBlock& block) {
    const QTextCharFormat format = block.charFormat();
    if (!format.hasProperty(line_end_property)) return qt::LineEnd::crlf;
    return static_cast<qt::LineEnd>(format.intProperty(line_end_property));
}

QString lent(std::u16string_view text) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The editor. The new breaks it makes carry no spelling: left to Qt, a break made at
// the start of an empty line, and pasted text, would take the format of the break
// before that line, and with it its spelling.
class Editor final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    void set_tab_stops(int characters) {
        tab_stops = characters;
        place_tab_stops();
    }

protected:
    void changeEvent(QEvent* event) override {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange) place_tab_stops();
    }

    void keyPressEvent(QKeyEvent* event) override {
        const auto modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (!enter || modifiers != Qt::NoModifier || isReadOnly()) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        // Shift+Enter too: a new line, as in a Windows edit box (not a line separator
        // within the line, which no code page of ours can hold).
        QTextCursor cursor = textCursor();
        cursor.insertBlock(cursor.blockFormat(), QTextCharFormat());
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
    }

    void insertFromMimeData(const QMimeData* source) override {
        if (isReadOnly() || !source->hasText()) return;
        QTextCursor cursor = textCursor();
        cursor.insertText(source->text(), QTextCharFormat());
        setTextCursor(cursor);
        ensureCursorVisible();
    }

private:
    // The average width of a character as Windows takes it for an edit box's tab stops:
    // that of the Latin letters. In a fixed-pitch face it is the width of every half-width
    // character, where the face's own average (its OS/2 table) counts the wide kanji too.
    void place_tab_stops() {
        if (tab_stops <= 0) return;
        static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        const qreal average = QFontMetricsF(font()).horizontalAdvance(letters) / letters.size();
        setTabStopDistance(tab_stops * average);
    }

    int tab_stops = 0;
};

void load_plain_text(Control* control, const Text& text) {
    auto* edit = static_cast<QPlainTextEdit*>(control->widget);
    const qt::LineEnds ends = qt::classify(text);
    control->line_ends = ends;
    // setPlainText keeps undo off while it loads, and the box does not wrap. The document
    // copies the text into its own buffer, so the caller's is lent for the call rather
    // than copied once more (10 MB of source would cost 20 MB more at the peak).
    if (!ends.mixed) {
        edit->setPlainText(lent(text));
        return;
    }
    edit->setPlainText(QString());
    // As setPlainText loads, in one edit with undo off, but each run of breaks of one
    // spelling in that spelling's format (its text takes it too, which nothing reads).
    QTextDocument* document = edit->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    const std::u16string_view view(text);
    std::size_t run = 0;  // where the run not yet inserted starts
    std::optional<qt::LineEnd> run_kind;
    for (std::size_t i = 0; i < view.size();) {
        const char16_t c = view[i];
        // Most characters are no break: one comparison settles them.
        const qt::Break b = c > u'\r' && c < u'\u2029' ? qt::Break{qt::LineEnd::crlf, 0} : qt::break_at(view, i);
        if (b.length == 0) {
            ++i;
            continue;
        }
        if (run_kind && *run_kind != b.kind) {
            cursor.insertText(lent(view.substr(run, i - run)), break_format(*run_kind));
            run = i;
        }
        run_kind = b.kind;
        i += b.length;
    }
    if (run < view.size()) cursor.insertText(lent(view.substr(run)), break_format(run_kind.value_or(qt::LineEnd::crlf)));
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    edit->moveCursor(QTextCursor::Start);
}

Text plain_text(const Control* control) {
    const auto* edit = static_cast<const QPlainTextEdit*>(control->widget);
    const QTextDocument* document = edit->document();
    Text result;
    if (!control->line_ends.mixed) {
        // Blocks are joined by U+2029 in the raw text; toPlainText would also turn a
        // no-break space into a space.
        const QString raw = document->toRawText();
        const std::u16string_view end = qt::spelling(control->line_ends.uniform);
        result.reserve(static_cast<std::size_t>(raw.size()) + document->blockCount());
        const char16_t* p = reinterpret_cast<const char16_t*>(raw.utf16());
        const char16_t* const stop = p + raw.size();
        while (p != stop) {
            const char16_t* q = std::char_traits<char16_t>::find(p, stop - p, u'\u2029');
            if (!q) q = stop;
            result.append(p, q);
            if (q == stop) break;
            result.append(end);
            p = q + 1;
        }
        return result;
    }
    // Runs of breaks share one format: its spelling is looked up once a run.
    int known_format = -1;
    qt::LineEnd known_kind = qt::LineEnd::crlf;
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        if (block != document->firstBlock()) {
            if (block.charFormatIndex() != known_format) {
                known_format = block.charFormatIndex();
                known_kind = break_before(block);
            }
            result.append(qt::spelling(known_kind));
        }
        result.append(to_text(block.text()));
    }
    return result;
}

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
// charset carries its bytes as lone surrogates (posix/names.h), where QDir and QFileInfo
// would lose them.
QString working_folder() { return to_qstring(current_folder()); }

QString absolute_folder(const Text& folder) {
    const QString path = to_qstring(folder);
    return QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path : working_folder() + QLatin1Char('/') + path);
}

// Why a folder that answered cannot be listed: asked again here, as the look that came
// back in time does not keep its errno.
Reason why_not_readable(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return posix::reason_of(errno);
    if (!S_ISDIR(info.st_mode)) return Reason::not_found;  // a file: no such folder
    return ::access(path.c_str(), R_OK | X_OK) != 0 ? posix::reason_of(errno) : Reason::other;
}

// Looked at with a time limit: a folder on a mount whose server stopped answering is
// refused instead of hanging the program. Refused: why is recorded for last_failure().
bool readable_folder(const QString& path) {
    std::string bytes;
    if (!posix::to_native_name(to_text(path), bytes)) {
        posix::failed_with(EILSEQ);
        return false;
    }
    switch (posix::look_at_folder(bytes)) {
        case posix::Look::readable_folder: return true;
        case posix::Look::no_answer: posix::failed_because(Reason::not_answering); return false;
        case posix::Look::not_readable: break;
    }
    posix::failed_because(why_not_readable(bytes));
    return false;
}

// The line of the folder shown is the highlighted one again.
void highlight_folder(QTreeWidget* tree, const QString& path) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, path_role).toString() != path) continue;
        tree->setCurrentItem(*it);
        return;
    }
}

// The subfolders or the ordinary files of a folder (links followed, hidden names left
// out), by name regardless of case. Read off this thread within a time limit, so that a
// folder or a link on a stalled mount cannot hang the program; with readdir, as QDir drops
// a name that does not decode in the locale's charset, and such a file must still be
// listed and opened. Nothing: the folder could not be read in time.
std::optional<QStringList> folder_entries(const QString& folder, bool folders) {
    std::string path;
    if (!posix::to_native_name(to_text(folder), path)) {
        errno = EILSEQ;
        return std::nullopt;
    }
    const auto entries = posix::read_folder(path);
    if (!entries) return std::nullopt;
    QStringList names;
    for (const posix::FolderEntry& entry : *entries)
        if (entry.kind == (folders ? FileKind::folder : FileKind::ordinary))
            names << to_qstring(posix::from_native_name(entry.name));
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

// ---------------------------------------------------------------------------------------

Control* create_text_box(Window* window, const Text& name, Rect place, TextBoxKind kind,
                         const Font* font) {
    Control* control;
    if (kind == TextBoxKind::multi_line) {
        auto* edit = new Editor(window->client);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        control = add_control(window, ControlKind::text_box, edit, name, place);
    } else {
        auto* edit = new QLineEdit(window->client);
        edit->setMaxLength(INT_MAX);
        control = add_control(window, ControlKind::text_box, edit, name, place);
    }
    control->text_box_kind = kind;
    if (font) control->widget->setFont(editor_font(*font));
    return control;
}

Control* create_button(Window* window, const Text& name, Rect place, const Text& caption,
                       std::function<void()> click) {
    auto* button = new Button(window->client);
    // No button of ours is the default or the cancel one: Enter presses the button that
    // has the focus, no other, and Esc none.
    button->setAutoDefault(false);
    button->setDefault(false);
    Control* control = add_control(window, ControlKind::button, button, name, place);
    set_text(control, caption);
    qt::add_connection(window, QObject::connect(button, &QPushButton::clicked, button,
                                                [click = std::move(click)] {
                                                    dispatch_event(click);
                                                }));
    return control;
}

Control* create_drive_list(Window* window, const Text& name, Rect place,
                           std::function<void()> change) {
    auto* combo = new QComboBox(window->client);
    // "/", the home folder and the mount points of real file systems, from the mount
    // table's text alone.
    const std::vector<std::string> drives = posix::drives();
    for (const std::string& d : drives) {
        const QString shown = QFile::decodeName(QByteArray::fromStdString(d));
        combo->addItem(shown, shown);
    }
    Control* control = add_control(window, ControlKind::drive_list, combo, name, place);
    control->drive_index = static_cast<int>(
        posix::drive_of(drives, QFile::encodeName(QDir::currentPath()).toStdString()));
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
    Control* control = add_control(window, ControlKind::folder_list, tree, name, place);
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
    Control* control = add_control(window, ControlKind::file_list, list, name, place);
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

Text text(const Control* control) {
    switch (control->kind) {
    case ControlKind::text_box:
        if (control->text_box_kind == TextBoxKind::multi_line) return plain_text(control);
        return to_text(static_cast<const QLineEdit*>(control->widget)->text());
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
        if (control->text_box_kind == TextBoxKind::multi_line)
            load_plain_text(control, text);
        else
            static_cast<QLineEdit*>(control->widget)->setText(to_qstring(text));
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

void set_tab_stops(Control* text_box, int characters) {
    if (auto* editor = dynamic_cast<Editor*>(text_box->widget)) editor->set_tab_stops(characters);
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
    if (folder.empty()) {
        posix::failed_with(ENOENT);
        return false;
    }
    const QString path = absolute_folder(folder);
    if (!readable_folder(path)) return false;
    folder_list->folder = path;
    fill_folder_tree(static_cast<QTreeWidget*>(folder_list->widget), path);
    return true;
}

bool set_file_list_path(Control* file_list, const Text& folder) {
    if (folder.empty()) {
        posix::failed_with(ENOENT);
        return false;
    }
    const QString path = absolute_folder(folder);
    if (!readable_folder(path)) return false;
    const std::optional<QStringList> files = folder_entries(path, false);
    if (!files) {
        posix::failed_with(errno);  // it could be looked at, not read (in time: ETIMEDOUT)
        return false;
    }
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

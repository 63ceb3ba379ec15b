// Text boxes: a line of text, and the editor, which gives back exactly the line ends it
// was given (line_ends.h).
#include "platform/qt/qt_internal.h"

#include <QFontMetricsF>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <climits>
#include <optional>

namespace platform {
namespace {

using qt::to_qstring;
using qt::to_text;

// The face asked for where the machine has it, else a Japanese fixed-pitch face.
QFont editor_font(const Font& font) {
    QFont f;
    f.setFamilies({to_qstring(font.face), QStringLiteral("IPAGothic"),
                   QStringLiteral("IPAゴシック"), QStringLiteral("Noto Sans Mono CJK JP"),
                   QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic")});
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    // Source is laid out as a Windows edit box lays it out: a character after another,
    // no ligatures, no kerning. Shaping a whole line through HarfBuzz on every key is
    // most of what a key costs in a long line (half of it, in a 1 MB line); the scripts
    // that need shaping (Arabic, Indic) are still shaped.
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferNoShaping);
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

}  // namespace

namespace qt {

Text text_box_text(const Control* control) {
    if (control->text_box_kind == TextBoxKind::multi_line) return plain_text(control);
    return to_text(static_cast<const QLineEdit*>(control->widget)->text());
}

void set_text_box_text(Control* control, const Text& text) {
    if (control->text_box_kind == TextBoxKind::multi_line)
        load_plain_text(control, text);
    else
        static_cast<QLineEdit*>(control->widget)->setText(to_qstring(text));
}

}  // namespace qt

Control* create_text_box(Window* window, const Text& name, Rect place, TextBoxKind kind,
                         const Font* font) {
    Control* control;
    if (kind == TextBoxKind::multi_line) {
        auto* edit = new Editor(window->client);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        control = qt::add_control(window, ControlKind::text_box, edit, name, place);
    } else {
        auto* edit = new QLineEdit(window->client);
        edit->setMaxLength(INT_MAX);
        control = qt::add_control(window, ControlKind::text_box, edit, name, place);
    }
    control->text_box_kind = kind;
    if (font) control->widget->setFont(editor_font(*font));
    return control;
}

void set_tab_stops(Control* text_box, int characters) {
    if (auto* editor = dynamic_cast<Editor*>(text_box->widget)) editor->set_tab_stops(characters);
}

}  // namespace platform

// Mavont opening a file: once its window has drawn, file > open, the path typed into the
// dialog and OK clicked; prints the milliseconds from the click until the editor has
// drawn the text, and the peak memory; given a number of keys, then types that many
// letters and prints the median milliseconds from a key until the editor has drawn it.
//   qt_open_bench FILE [KEYS]
#include "core/state.h"
#include "paint_clock.h"
#include "platform/platform.h"
#include "tests/support/qt/qt_testing.h"
#include "ui/ui.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    core::prompt_program = u"cmd.exe";
    const int keys = argc > 2 ? std::atoi(argv[2]) : 0;
    PaintClock clock;
    KeyClock typist;
    QElapsedTimer timer;
    // Mavont opens a file named on its command line as it starts: it is given none, so
    // that the timed open meets an empty editor, as the floor's does.
    return platform::run(1, argv, [&] {
        ui::start_program();
        auto* editor = qobject_cast<QPlainTextEdit*>(platform::qt_testing::find_control(u"Form1", u"Text1"));
        if (!editor) std::exit(3);
        clock.after_next_paint(editor->viewport(), [&, editor] {
            platform::qt_testing::find_window(u"Form1")->findChild<QAction*>(QStringLiteral("menu_open"))->trigger();
            auto* box = qobject_cast<QLineEdit*>(platform::qt_testing::find_control(u"Form2", u"Text1"));
            auto* ok = qobject_cast<QAbstractButton*>(platform::qt_testing::find_control(u"Form2", u"Command1"));
            if (!box || !ok) std::exit(4);
            box->setText(path);
            clock.after_next_paint(editor->viewport(), [&, editor] {
                if (!editor->hasFocus()) std::exit(5);  // no caret drawn: no fair figure
                std::printf("open_ms %lld peak_mb %ld", timer.elapsed(), peak_megabytes());
                typist.type(editor, editor->viewport(), keys, [&](double key_ms, double key_cpu_ms) {
                    if (keys > 0) std::printf(" key_ms %.1f key_cpu_ms %.1f", key_ms, key_cpu_ms);
                    std::printf("\n");
                    platform::end_program();
                });
            });
            timer.start();
            ok->click();
        });
    });
}

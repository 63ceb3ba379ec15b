// The floor of the toolkit: a bare Qt 6 window with a QPlainTextEdit and nothing else,
// not wrapping its lines, as the editor does not.
//   qt_floor        shows the window (its start-up is timed from outside)
//   qt_floor FILE [KEYS]
//                   once drawn, reads FILE as UTF-8 into the box and prints the
//                   milliseconds until it is drawn and the peak memory; with KEYS, then
//                   types that many letters and prints the median milliseconds a key
//                   until drawn; then ends
#include "paint_clock.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(511, 287);
    edit.show();
    // Active, as an editor the user opens a file in is (and as Mavont's is): only then does
    // the box take the focus and draw its caret, which costs a pass over a long line. With
    // no window manager nothing else makes it active.
    edit.activateWindow();
    if (argc < 2) return QApplication::exec();

    const QString path = QString::fromLocal8Bit(argv[1]);
    const int keys = argc > 2 ? std::atoi(argv[2]) : 0;
    PaintClock clock;
    KeyClock typist;
    QElapsedTimer timer;
    clock.after_next_paint(edit.viewport(), [&] {
        timer.start();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) std::exit(2);
        edit.setPlainText(QString::fromUtf8(file.readAll()));
        edit.setFocus();
        clock.after_next_paint(edit.viewport(), [&] {
            if (!edit.hasFocus()) std::exit(5);  // no caret drawn: no fair figure
            std::printf("open_ms %lld peak_mb %ld", timer.elapsed(), peak_megabytes());
            typist.type(&edit, edit.viewport(), keys, [&](double key_ms, double key_cpu_ms) {
                if (keys > 0) std::printf(" key_ms %.1f key_cpu_ms %.1f", key_ms, key_cpu_ms);
                std::printf("\n");
                QApplication::quit();
            });
        });
    });
    return QApplication::exec();
}

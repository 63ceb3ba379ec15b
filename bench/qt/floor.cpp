// The floor of the toolkit: a bare Qt 6 window with a QPlainTextEdit and nothing else.
//   qt_floor        shows the window (its start-up is timed from outside)
//   qt_floor FILE   once drawn, reads FILE as UTF-8 into the box and prints the
//                   milliseconds until it is drawn and the peak memory, then ends
#include "paint_clock.h"

#include <QApplication>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPlainTextEdit edit;
    edit.resize(511, 287);
    edit.show();
    if (argc < 2) return QApplication::exec();

    const QString path = QString::fromLocal8Bit(argv[1]);
    PaintClock clock;
    QElapsedTimer timer;
    clock.after_next_paint(edit.viewport(), [&] {
        timer.start();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) std::exit(2);
        edit.setPlainText(QString::fromUtf8(file.readAll()));
        clock.after_next_paint(edit.viewport(), [&] {
            std::printf("open_ms %lld peak_mb %ld\n", timer.elapsed(), peak_megabytes());
            QApplication::quit();
        });
    });
    return QApplication::exec();
}

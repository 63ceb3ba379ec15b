// When a widget has drawn: a zero timer posted from its paint event runs once the paint
// and the flush to the window that follows it are done.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

class PaintClock : public QObject {
public:
    // Calls `drawn` after the next paint of `widget` has reached the window.
    void after_next_paint(QWidget* widget, std::function<void()> drawn) {
        drawn_ = std::move(drawn);
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && drawn_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(drawn_, nullptr));
        }
        return false;
    }

private:
    std::function<void()> drawn_;
};

// The process's peak resident memory in MB (VmHWM).
inline long peak_megabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong() / 1024;
    }
    return -1;
}

// When a widget has drawn: a zero timer posted from its paint event runs once the paint
// and the flush to the window that follows it are done.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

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

// Types `keys` letters into `box` one at a time as the keyboard would (press and
// release), each timed from its press until `drawn_in` (the box's viewport) has drawn
// it; then calls `done` with the median in milliseconds, and the process's processor time a
// key (which a loaded machine disturbs less).
class KeyClock : public QObject {
public:
    void type(QWidget* box, QWidget* drawn_in, int keys, std::function<void(double, double)> done) {
        box_ = box;
        drawn_in_ = drawn_in;
        left_ = keys;
        keys_ = keys;
        done_ = std::move(done);
        processor_at_start_ = processor_ms();
        next();
    }

private:
    void next() {
        if (left_-- <= 0) {
            std::sort(times_.begin(), times_.end());
            const std::size_t n = times_.size();
            done_(n == 0 ? -1.0 : n % 2 ? times_[n / 2] : (times_[n / 2 - 1] + times_[n / 2]) / 2,
                  keys_ > 0 ? (processor_ms() - processor_at_start_) / keys_ : -1.0);
            return;
        }
        clock_.after_next_paint(drawn_in_, [this] {
            times_.push_back(timer_.nsecsElapsed() / 1e6);
            // A pause between keys, as a typist leaves, so that no paint is merged away.
            QTimer::singleShot(20, this, [this] { next(); });
        });
        timer_.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(box_, &press);
        QApplication::sendEvent(box_, &release);
    }

    static double processor_ms() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }

    QWidget* box_ = nullptr;
    QWidget* drawn_in_ = nullptr;
    int left_ = 0;
    int keys_ = 0;
    double processor_at_start_ = 0;
    std::function<void(double, double)> done_;
    std::vector<double> times_;
    PaintClock clock_;
    QElapsedTimer timer_;
};

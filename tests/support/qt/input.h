// Mouse input as a window system delivers it to a widget.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace qt_input {

// A double click reaches a widget as press, release, double-click, release. (QTest's
// mouseDClick leaves out the first release, which a tree view answers with a second
// press instead of a double click.)
inline void double_click(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &twice);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

}  // namespace qt_input

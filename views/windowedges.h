#pragma once
// The last device row and column of a top-level window on an X server at a fractional scale.
//
// At a scale such as 1.1 or 1.33 Qt can make a window's X window one device pixel wider or
// taller than the picture it draws into it (725 x 1.1 = 797.5: an X window of 798 pixels, a
// picture of 797), and no painting of the window reaches that row or column: it shows the X
// window's own background, black unless set. WindowEdges, installed on the application, gives
// every top-level window an X background of the colour of its own background (its palette's
// window colour) and clears what lies beyond its picture whenever the window is shown, resized
// or changes its palette. Elsewhere (other platforms, whole scales) it does nothing.

#include <QObject>

class QWidget;

class WindowEdges : public QObject
{
public:
    // Once for the application (later calls do nothing).
    static void install();
    // The edges of `window` now.
    static void fill(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

#pragma once
// The last device row and column of a top-level window at a fractional scale.
//
// At a scale such as 1.1 or 1.33 a window's picture (its backing store, and the X window it is
// shown in) is its size times the scale rounded: 725 x 1.1 = 797.5 gives 798 device pixels. The
// widgets paint their logical area, which ends inside the last of them, and a pixel is painted
// only where its centre lies inside: the last column stays as the picture was made, black.
// WindowEdges, installed on the application, fills the device pixels of every top-level window's
// picture that lie beyond its whole device pixels with the window's background (its palette's
// colour for its background role) before the window paints, so what a widget draws into them
// (the edge of an antialiased shape) lies over that colour: all of them in a new picture, then
// only those the window repaints (what a widget painted into them stays while another part of
// the window is repainted). Windows with a translucent background
// and pictures that are not images (OpenGL windows of their own) are left as they are.

#include <QObject>

class QRegion;
class QWidget;

class WindowEdges : public QObject
{
public:
    // Once for the application (later calls do nothing).
    static void install();
    // The edges of `window`'s picture now, for a window that is being painted: all of them in a
    // new picture or without a region, else those within `region` (the window's, as it is
    // repainted).
    static void fill(QWidget* window, const QRegion* region = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

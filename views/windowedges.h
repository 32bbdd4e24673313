#pragma once
// The last device row and column of a top-level window at a fractional scale.
//
// At a scale such as 1.1 or 1.33 a window's picture (its backing store, and the X window it is
// shown in) is its size times the scale rounded: 725 x 1.1 = 797.5 gives 798 device pixels. The
// widgets paint with the window's own ratio (which Qt keeps to a 65536th: 1.0999908 for 1.1), and a
// logical span [a, b) paints the device pixels from round(a x ratio) to round(b x ratio) - 1, the
// pixels whose centres lie in (a x ratio, b x ratio]: the window's area ends at round(725 x
// 1.0999908) = 797, and pixel 797 stays as the picture was made, black, under every widget.
// WindowEdges, installed on the application, fills those pixels of every top-level window's picture
// (right of and below the ones its widgets paint) with the window's background (its palette's
// colour for its background role) before the window paints: all of them in a new picture; later
// only those beside the part of the window that is repainted (the pixels whose last painted
// neighbour, by that rule, lies in the repainted region), so that a widget that draws into them
// (the edge of an antialiased shape, which its clip may let through) is never painted over while
// only its neighbour repaints. No pixel a widget paints is ever filled. Windows with a translucent
// background and pictures that are not images (OpenGL windows of their own) are left as they are.
//
// The one fill of every program of the suite: the main program and the logger install it for
// their lifetime; a plug-in, whose code may be unloaded, holds a Scope while its windows run (it
// does nothing where the program already filled them).

#include <QObject>

class QRegion;
class QWidget;

class WindowEdges : public QObject
{
public:
    // Once for the application (later calls, and calls where a Scope or another copy of this code
    // already fills the edges, do nothing).
    static void install();
    // Fills the edges while it lives, unless they are already filled; takes its filter out again.
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        WindowEdges* m_own = nullptr;
    };
    // Whether the application's windows get their edges filled (by any copy of this code).
    static bool isInstalled();

    // The edges of `window`'s picture now, for a window that is being painted: all of them in a
    // new picture or without a region, else those beside `region` (the window's, as it is
    // repainted).
    static void fill(QWidget* window, const QRegion* region = nullptr);
    // A widget that fills every pixel of itself is marked opaque (what lies under it is not
    // painted again when it repaints) while its screen's scale is whole: at a fractional one its
    // last pixels are parts of device pixels, which what lies under it must have painted first.
    // Called as it paints; the mark holds from its next repaint.
    static void opaqueWhileWhole(QWidget* widget);
    // The device pixels a window's widgets paint along a side `length` logical pixels long at
    // `ratio` (the window's own ratio).
    static int paintedPixels(int length, double ratio);
    // The logical pixel, 0 .. length - 1, whose span holds device pixel `device` by the rule above
    // (the last one for the pixels beyond).
    static int logicalPixel(int device, int length, double ratio);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

#pragma once

// A live view drawn through OpenGL in a native child window of its own (a QOpenGLWindow inside a
// window container that fills the widget). Only the view's own rectangle goes through OpenGL:
// the rest of the window keeps its plain raster flush, which matters on machines that render
// OpenGL in software (virtual machines, remote desktops, no graphics card). Mouse events on the
// view reach the widget as they would on any widget, so a click on a thumbnail still chooses it.
//
// Subclasses draw in initializeGL(), resizeGL() and paintGL() with the surface's context
// current; a QPainter may paint on paintDevice() inside paintGL(). update() schedules one frame.
// A grab of the window (QWidget::grab) shows the view's frame too.

#include <QSurfaceFormat>
#include <QWidget>

class QWindow;

class OpenGLView : public QWidget
{
    Q_OBJECT
public:
    OpenGLView(const QSurfaceFormat& format, QWidget* parent);
    ~OpenGLView() override;

    // The context exists (after the first frame).
    bool isValid() const;
    void makeCurrent();
    void doneCurrent();
    // Draws one frame at the view's size and returns it; a null image without a context.
    QImage grabFramebuffer();
    // The native window that shows the frames.
    QWindow* surface() const;
    // Schedules one frame.
    void update();

protected:
    virtual void initializeGL() {}
    virtual void resizeGL(int w, int h);
    virtual void paintGL() = 0;
    QPaintDevice* paintDevice() const;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Surface;
    Surface* m_surface = nullptr;
    QWidget* m_container = nullptr;
};

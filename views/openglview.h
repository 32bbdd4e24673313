#pragma once

// A live view drawn through OpenGL into an offscreen framebuffer and shown as an image by the
// widget's own raster paint. The view is an ordinary widget of the window: overlays above it and
// the page's animations stack as for any widget, and nothing makes the window compose through
// OpenGL, which matters on machines that render OpenGL in software (virtual machines, remote
// desktops, no graphics card).
//
// Subclasses draw in initializeGL(), resizeGL() and paintGL() with the context current and the
// framebuffer bound; a QPainter may paint on paintDevice() inside paintGL(). update() asks for
// one new frame, drawn at the next paint; any other paint shows the last frame again. Without an
// OpenGL context the view shows its plain background.
//
// A view that paints only with QPainter may ask to be a raster picture where OpenGL would run in
// software or not at all: paintDevice() is then an image that paintGL() paints with the raster
// engine, antialiased as a graphics card's samples would make it, and no context is made.
//
// A view may draw through OpenGL only a part of itself (frameRect(), the rest filled with
// frameSurround()). A view that asks for samples gets them from a graphics card; with a software
// renderer its frames are drawn unsampled and their edges smoothed afterwards, at a fraction of
// what the renderer's own samples cost.

#include <QImage>
#include <QSurfaceFormat>
#include <QWidget>

#include <memory>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLPaintDevice;

class OpenGLView : public QWidget
{
    Q_OBJECT
public:
    enum class Rendering
    {
        OpenGL,                      // always through OpenGL
        RasterWithoutGraphicsCard,   // an image painted by QPainter where OpenGL is software or absent
    };

    OpenGLView(const QSurfaceFormat& format, QWidget* parent, Rendering rendering = Rendering::OpenGL);
    ~OpenGLView() override;

    // The context exists (after the first frame).
    bool isValid() const;
    // The frames are raster pictures (decided at the first frame).
    bool isRaster() const { return m_raster; }
    // Makes the context current with the view's framebuffer bound.
    void makeCurrent();
    void doneCurrent();
    // Draws one frame at the view's size and returns it; a null image without a context.
    QImage grabFramebuffer();
    // Asks for one frame.
    void update();
    // A renderer that draws without a graphics card (Mesa's llvmpipe, softpipe, swrast).
    static bool isSoftwareRenderer(const QByteArray& renderer);
    // The renderer OpenGL contexts get on this machine, asked once; empty without OpenGL.
    static QByteArray machineRenderer();
    // The frames' edges are smoothed after drawing (a software renderer, samples asked for;
    // known after the first frame).
    bool smoothsEdges() const { return m_smoothEdges; }

signals:
    // A frame was drawn.
    void frameRendered();

protected:
    virtual void initializeGL() {}
    virtual void resizeGL(int w, int h);
    virtual void paintGL() = 0;
    // The part of the view (logical pixels) that paintGL() draws, and the colour of the rest.
    virtual QRect frameRect() const { return rect(); }
    virtual QColor frameSurround() const { return palette().window().color(); }
    // The colour the view fills its background with: the window colour of its palette, which a
    // window of its own also shows beyond its picture (windowedges.h).
    void setBackgroundColour(const QColor& colour);
    // The framebuffer's size in pixels while paintGL() runs.
    QSize framebufferSize() const;
    QPaintDevice* paintDevice() const;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool ensureContext();
    // The frame's size for the view on its own (at the device's origin).
    QSize framePixels() const;
    bool render(const QSize& pixels);
    bool renderRaster(const QSize& pixels, qreal ratio);
    // The bound framebuffer's pixels into m_frame at `target`, turned upright.
    void readFrame(const QRect& target);
    void smoothEdges(const QRect& target);

    QSurfaceFormat m_format;
    Rendering m_rendering = Rendering::OpenGL;
    bool m_raster = false;
    bool m_renderingChosen = false;
    std::unique_ptr<QOffscreenSurface> m_offscreen;
    std::unique_ptr<QOpenGLContext> m_context;
    // Drawn into (multisampled when the format asks for samples), and the plain one it resolves
    // into before the pixels are read.
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    std::unique_ptr<QOpenGLFramebufferObject> m_resolved;
    std::unique_ptr<QOpenGLPaintDevice> m_device;
    QImage m_frame;
    bool m_dirty = true;
    bool m_initialized = false;
    bool m_failed = false;
    int m_samples = 0;
    bool m_smoothEdges = false;
    std::vector<quint32> m_readBack;   // the framebuffer's pixels as read, rows from the bottom up
    std::vector<quint8> m_luma;   // brightness of the frame's pixels, while edges are smoothed
    std::vector<quint8> m_edge;   // which pixels of a row lie on an edge
};

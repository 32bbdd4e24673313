#include "views/openglview.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>
#include <optional>

OpenGLView::OpenGLView(const QSurfaceFormat& format, QWidget* parent, Rendering rendering)
    : QWidget(parent), m_format(format), m_rendering(rendering)
{
    // The frame covers the whole widget: nothing below it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

OpenGLView::~OpenGLView()
{
    if (m_context && m_offscreen && m_context->makeCurrent(m_offscreen.get())) {
        m_device.reset();
        m_fbo.reset();
        m_resolved.reset();
        m_context->doneCurrent();
    }
}

bool OpenGLView::isValid() const
{
    return m_initialized;
}

void OpenGLView::makeCurrent()
{
    if (!m_context || !m_context->makeCurrent(m_offscreen.get()))
        return;
    if (m_fbo)
        m_fbo->bind();
}

void OpenGLView::doneCurrent()
{
    if (m_context)
        m_context->doneCurrent();
}

void OpenGLView::update()
{
    m_dirty = true;
    QWidget::update();
}

QPaintDevice* OpenGLView::paintDevice() const
{
    if (m_raster)
        return const_cast<QImage*>(&m_frame);
    return m_device.get();
}

void OpenGLView::resizeGL(int, int)
{
}

void OpenGLView::resizeEvent(QResizeEvent* event)
{
    m_dirty = true;
    QWidget::resizeEvent(event);
}

bool OpenGLView::isSoftwareRenderer(const QByteArray& renderer)
{
    const QByteArray r = renderer.toLower();
    return r.contains("llvmpipe") || r.contains("softpipe") || r.contains("swrast") || r.contains("software");
}

QByteArray OpenGLView::machineRenderer()
{
    static std::optional<QByteArray> renderer;
    if (!renderer) {
        renderer = QByteArray();
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        if (surface.isValid() && context.create() && context.makeCurrent(&surface)) {
            if (const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)))
                renderer = QByteArray(name);
            context.doneCurrent();
        }
    }
    return *renderer;
}

bool OpenGLView::ensureContext()
{
    if (m_context)
        return true;
    if (m_failed)
        return false;
    auto offscreen = std::make_unique<QOffscreenSurface>(screen());
    offscreen->setFormat(m_format);
    offscreen->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(m_format);
    if (!offscreen->isValid() || !context->create() || !context->makeCurrent(offscreen.get())
        || !QOpenGLFramebufferObject::hasOpenGLFramebufferObjects()) {
        qWarning("OpenGL view: no OpenGL context; the view stays empty");
        m_failed = true;
        return false;
    }
    // A renderer without a graphics card does every sample of a multisampled frame in software:
    // four samples cost about twice the frame on such machines, so their frames go unsampled.
    m_samples = std::max(0, m_format.samples());
    const auto* renderer = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    if (renderer && isSoftwareRenderer(QByteArray(renderer)))
        m_samples = 0;
    context->doneCurrent();
    m_offscreen = std::move(offscreen);
    m_context = std::move(context);
    return true;
}

// Paints one frame into m_frame with the raster engine.
bool OpenGLView::renderRaster(const QSize& pixels, qreal ratio)
{
    if (m_frame.size() != pixels || m_frame.format() != QImage::Format_ARGB32_Premultiplied)
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_frame.setDevicePixelRatio(ratio);
    paintGL();
    m_dirty = false;
    emit frameRendered();
    return true;
}

// Draws one frame into the framebuffer and reads it into m_frame.
bool OpenGLView::render()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(std::max(1, int(std::lround(width() * ratio))), std::max(1, int(std::lround(height() * ratio))));
    if (!m_renderingChosen) {
        m_renderingChosen = true;
        if (m_rendering == Rendering::RasterWithoutGraphicsCard) {
            const QByteArray renderer = machineRenderer();
            m_raster = renderer.isEmpty() || isSoftwareRenderer(renderer);
        }
    }
    if (m_raster)
        return renderRaster(pixels, ratio);
    if (!ensureContext() || !m_context->makeCurrent(m_offscreen.get()))
        return false;
    bool resized = false;
    if (!m_fbo || m_fbo->size() != pixels) {
        m_device.reset();
        m_fbo.reset();
        m_resolved.reset();
        QOpenGLFramebufferObjectFormat format;
        // QPainter clips through the stencil buffer; the 3-D model needs the depth buffer.
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setSamples(m_samples);
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(pixels, format);
        if (m_fbo->format().samples() > 0)
            m_resolved = std::make_unique<QOpenGLFramebufferObject>(pixels);
        if (!m_fbo->isValid() || (m_resolved && !m_resolved->isValid())) {
            m_fbo.reset();
            m_resolved.reset();
            m_context->doneCurrent();
            return false;
        }
        m_device = std::make_unique<QOpenGLPaintDevice>(pixels);
        m_device->setDevicePixelRatio(ratio);
        resized = true;
    }
    m_fbo->bind();
    if (!m_initialized) {
        m_initialized = true;
        initializeGL();
        resized = true;
    }
    if (resized)
        resizeGL(pixels.width(), pixels.height());
    m_fbo->bind();
    paintGL();
    if (m_resolved) {
        QOpenGLFramebufferObject::blitFramebuffer(m_resolved.get(), m_fbo.get());
        m_frame = m_resolved->toImage();
    } else {
        m_frame = m_fbo->toImage();
    }
    m_fbo->release();
    m_context->doneCurrent();
    m_frame.setDevicePixelRatio(ratio);
    m_dirty = false;
    emit frameRendered();
    return true;
}

void OpenGLView::paintEvent(QPaintEvent* event)
{
    // A new frame only when one was asked for or the size changed; any other paint (an expose,
    // an overlay above repainting) shows the last frame again.
    if (m_dirty || m_frame.isNull() || m_frame.size() != QSize(std::lround(width() * devicePixelRatioF()),
                                                                 std::lround(height() * devicePixelRatioF())))
        render();
    QPainter painter(this);
    if (m_frame.isNull()) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    painter.drawImage(rect(), m_frame);
}

QImage OpenGLView::grabFramebuffer()
{
    if (!render())
        return QImage();
    return m_frame;
}

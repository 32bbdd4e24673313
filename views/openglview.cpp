#include "views/openglview.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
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
    // four samples cost about four times the frame (Mesa's llvmpipe, the 3-D model in a
    // 480 x 480 square), drawing it at twice the size about three and a half times. Its frames
    // are drawn unsampled and their edges smoothed afterwards, for about twice the frame.
    m_samples = std::max(0, m_format.samples());
    m_smoothEdges = false;
    const auto* renderer = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    if (renderer && isSoftwareRenderer(QByteArray(renderer)) && m_samples > 0) {
        m_samples = 0;
        m_smoothEdges = true;
    }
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

QSize OpenGLView::framePixels() const
{
    const qreal ratio = devicePixelRatioF();
    return {std::max(1, int(std::lround(width() * ratio))), std::max(1, int(std::lround(height() * ratio)))};
}

// Draws one frame of `pixels` into the framebuffer and reads it into m_frame.
bool OpenGLView::render(const QSize& pixels)
{
    const qreal ratio = devicePixelRatioF();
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
    // The part drawn through OpenGL, in the frame's pixels, and the framebuffer for it.
    const QRect logical = frameRect().intersected(rect());
    const QRect target = QRect(QPoint(int(std::lround(logical.left() * ratio)), int(std::lround(logical.top() * ratio))),
                               QPoint(int(std::lround((logical.right() + 1) * ratio)) - 1,
                                      int(std::lround((logical.bottom() + 1) * ratio)) - 1))
                             .intersected(QRect(QPoint(0, 0), pixels));
    const QSize drawn = target.isEmpty() ? QSize(1, 1) : target.size();
    bool resized = false;
    if (!m_fbo || m_fbo->size() != drawn) {
        m_device.reset();
        m_fbo.reset();
        m_resolved.reset();
        QOpenGLFramebufferObjectFormat format;
        // QPainter clips through the stencil buffer; the 3-D model needs the depth buffer.
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setSamples(m_samples);
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(drawn, format);
        if (m_fbo->format().samples() > 0)
            m_resolved = std::make_unique<QOpenGLFramebufferObject>(drawn);
        if (!m_fbo->isValid() || (m_resolved && !m_resolved->isValid())) {
            m_fbo.reset();
            m_resolved.reset();
            m_context->doneCurrent();
            return false;
        }
        m_device = std::make_unique<QOpenGLPaintDevice>(drawn);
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
        resizeGL(drawn.width(), drawn.height());
    m_fbo->bind();
    paintGL();
    if (m_frame.size() != pixels || m_frame.format() != QImage::Format_RGB32)
        m_frame = QImage(pixels, QImage::Format_RGB32);
    if (target != m_frame.rect())
        m_frame.fill(frameSurround());
    if (m_resolved) {
        QOpenGLFramebufferObject::blitFramebuffer(m_resolved.get(), m_fbo.get());
        m_resolved->bind();
    }
    if (!target.isEmpty()) {
        readFrame(target);
        if (m_smoothEdges)
            smoothEdges(target);
    }
    m_fbo->release();
    m_context->doneCurrent();
    m_frame.setDevicePixelRatio(ratio);
    m_dirty = false;
    emit frameRendered();
    return true;
}

namespace {

// Brightness of a pixel, 0 to 255.
inline quint8 lumaOf(quint32 p)
{
    return quint8((((p >> 16) & 0xFFu) * 77u + ((p >> 8) & 0xFFu) * 150u + (p & 0xFFu) * 29u) >> 8);
}

} // namespace

void OpenGLView::readFrame(const QRect& target)
{
    // Straight into the 32-bit pixels QImage keeps (0xAARRGGBB), rows from the bottom up; with
    // the brightness of each pixel, top row first, where the edges are smoothed.
    const int w = target.width(), h = target.height();
    m_readBack.resize(size_t(w) * size_t(h));
    QOpenGLFunctions* gl = m_context->functions();
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, m_readBack.data());
    if (m_smoothEdges)
        m_luma.resize(m_readBack.size());
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<quint32*>(m_frame.scanLine(target.top() + y)) + target.left();
        quint32* row = m_readBack.data() + size_t(h - 1 - y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = row[x] |= 0xFF000000u;
        if (m_smoothEdges) {
            quint8* luma = m_luma.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x)
                luma[x] = lumaOf(row[x]);
        }
    }
}

// Edges smoothed after the frame is drawn (the fast approximate antialiasing of real-time
// graphics): where the brightness of a pixel and its four diagonal neighbours spreads widely,
// those neighbours give the direction of the edge, and the pixel becomes the mean of the picture
// sampled along that edge, up to eight pixels either way (the mean of two samples near it, or of
// four reaching further where that stays within the neighbourhood's brightness). A stair-stepped
// edge so gets the graded pixels that samples would give it; flat areas and soft gradients stay
// as they are. The frame's outermost pixels are left as drawn.
void OpenGLView::smoothEdges(const QRect& target)
{
    const int w = target.width(), h = target.height();
    if (w < 3 || h < 3)
        return;
    // The picture between pixel centres (bilinear), channel by channel in units of 1/256 of a
    // level, from the drawn pixels (rows from the bottom up).
    const quint32* bottomUp = m_readBack.data();
    struct Rgb
    {
        int r, g, b;
    };
    const auto sample = [&](float fx, float fy) {
        fx = std::clamp(fx, 0.0f, float(w - 1));
        fy = std::clamp(fy, 0.0f, float(h - 1));
        const int x0 = std::min(int(fx), w - 2), y0 = std::min(int(fy), h - 2);
        const int ax = int((fx - float(x0)) * 16.0f + 0.5f), ay = int((fy - float(y0)) * 16.0f + 0.5f);
        const quint32* upper = bottomUp + size_t(h - 1 - y0) * size_t(w) + size_t(x0);
        const quint32* lower = upper - w;
        const int k[4] = {(16 - ax) * (16 - ay), ax * (16 - ay), (16 - ax) * ay, ax * ay};
        const quint32 p[4] = {upper[0], upper[1], lower[0], lower[1]};
        Rgb c{0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            c.r += k[i] * int((p[i] >> 16) & 0xFFu);
            c.g += k[i] * int((p[i] >> 8) & 0xFFu);
            c.b += k[i] * int(p[i] & 0xFFu);
        }
        return c;
    };
    constexpr float SpanMax = 8.0f;
    constexpr float ReduceMul = 1.0f / 8.0f;
    constexpr float ReduceMin = 255.0f / 128.0f;
    constexpr int EdgeMin = 255 / 16;
    // Per row, first which pixels lie on an edge (a pass without branches, which the compiler
    // turns into vector instructions), then those pixels alone.
    m_edge.assign(size_t(w) + 8, 0);
    for (int y = 1; y + 1 < h; ++y) {
        const quint8* up = m_luma.data() + size_t(y - 1) * size_t(w);
        const quint8* mid = up + w;
        const quint8* down = mid + w;
        quint8* edge = m_edge.data();
        for (int x = 1; x + 1 < w; ++x) {
            const int m = mid[x], nw = up[x - 1], ne = up[x + 1], sw = down[x - 1], se = down[x + 1];
            const int low = std::min(std::min(std::min(nw, ne), std::min(sw, se)), m);
            const int high = std::max(std::max(std::max(nw, ne), std::max(sw, se)), m);
            edge[x] = quint8(high - low >= std::max(EdgeMin, high >> 3));
        }
        auto* out = reinterpret_cast<quint32*>(m_frame.scanLine(target.top() + y)) + target.left();
        for (int x = 1; x + 1 < w; ++x) {
            if (x % 8 == 0 && x + 8 < w) {
                quint64 eight;
                std::memcpy(&eight, edge + x, 8);
                if (eight == 0) {
                    x += 7;
                    continue;
                }
            }
            if (!edge[x])
                continue;
            const int m = mid[x], nw = up[x - 1], ne = up[x + 1], sw = down[x - 1], se = down[x + 1];
            const int low = std::min(std::min(std::min(nw, ne), std::min(sw, se)), m);
            const int high = std::max(std::max(std::max(nw, ne), std::max(sw, se)), m);
            float dx = -float((nw + ne) - (sw + se));
            float dy = float((nw + sw) - (ne + se));
            const float reduce = std::max(float(nw + ne + sw + se) * 0.25f * ReduceMul, ReduceMin);
            const float scale = 1.0f / (std::min(std::fabs(dx), std::fabs(dy)) + reduce);
            dx = std::clamp(dx * scale, -SpanMax, SpanMax);
            dy = std::clamp(dy * scale, -SpanMax, SpanMax);
            const Rgb a1 = sample(float(x) + dx * (1.0f / 3 - 0.5f), float(y) + dy * (1.0f / 3 - 0.5f));
            const Rgb a2 = sample(float(x) + dx * (2.0f / 3 - 0.5f), float(y) + dy * (2.0f / 3 - 0.5f));
            const Rgb b1 = sample(float(x) - dx * 0.5f, float(y) - dy * 0.5f);
            const Rgb b2 = sample(float(x) + dx * 0.5f, float(y) + dy * 0.5f);
            // A: the two near samples' mean; B: the four samples' mean (sums of 512 and 1024
            // units a level).
            const Rgb a{a1.r + a2.r, a1.g + a2.g, a1.b + a2.b};
            const Rgb b{a.r + b1.r + b2.r, a.g + b1.g + b2.g, a.b + b1.b + b2.b};
            const int lumaB = (b.r * 77 + b.g * 150 + b.b * 29) >> 18;
            if (lumaB < low || lumaB > high)
                out[x] = qRgb((a.r + 256) >> 9, (a.g + 256) >> 9, (a.b + 256) >> 9);
            else
                out[x] = qRgb((b.r + 512) >> 10, (b.g + 512) >> 10, (b.b + 512) >> 10);
        }
    }
}

void OpenGLView::setBackgroundColour(const QColor& colour)
{
    if (palette().color(QPalette::Window) == colour)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}

QSize OpenGLView::framebufferSize() const
{
    return m_fbo ? m_fbo->size() : QSize();
}

void OpenGLView::paintEvent(QPaintEvent* event)
{
    // The frame covers every device pixel the view touches, one frame pixel a device pixel: on a
    // scaled screen (1.25, 1.5 device pixels a pixel) the view may begin and end inside device
    // pixels, which nothing else paints.
    QPainter painter(this);
    const QTransform toDevice = painter.deviceTransform();
    const QRectF onDevice = toDevice.mapRect(QRectF(rect()));
    // An edge within a hair's breadth of a pixel boundary lies on it.
    const auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6 ? std::round(v) : v; };
    const QRect touched(QPoint(int(std::floor(whole(onDevice.left()))), int(std::floor(whole(onDevice.top())))),
                        QPoint(int(std::ceil(whole(onDevice.right()))) - 1, int(std::ceil(whole(onDevice.bottom()))) - 1));
    // A new frame only when one was asked for or the size changed; any other paint (an expose,
    // an overlay above repainting) shows the last frame again.
    if (m_dirty || m_frame.isNull() || m_frame.size() != touched.size())
        render(touched.size().expandedTo(QSize(1, 1)));
    if (m_frame.isNull()) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    painter.setWorldTransform(toDevice.inverted());
    painter.drawImage(QRectF(touched), m_frame, QRectF(m_frame.rect()));
}

QImage OpenGLView::grabFramebuffer()
{
    if (!render(framePixels()))
        return QImage();
    return m_frame;
}

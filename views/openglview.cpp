#include "views/openglview.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QPainter>
#include <QResizeEvent>

class OpenGLView::Surface : public QOpenGLWindow
{
public:
    explicit Surface(OpenGLView* view) : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate), m_view(view) {}

    void initializeGL() override { m_view->initializeGL(); }
    void resizeGL(int w, int h) override { m_view->resizeGL(w, h); }
    void paintGL() override { m_view->paintGL(); }

protected:
    // The widget is what the page and its state machine know: mouse events go on to it.
    void mousePressEvent(QMouseEvent* e) override { forward(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { forward(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { forward(e); }
    void mouseMoveEvent(QMouseEvent* e) override { forward(e); }

private:
    void forward(QMouseEvent* e)
    {
        QMouseEvent copy(e->type(), e->position(), e->scenePosition(), e->globalPosition(), e->button(),
                         e->buttons(), e->modifiers(), e->pointingDevice());
        QCoreApplication::sendEvent(m_view, &copy);
        e->setAccepted(copy.isAccepted());
    }

    OpenGLView* m_view;
};

OpenGLView::OpenGLView(const QSurfaceFormat& format, QWidget* parent)
    : QWidget(parent)
{
    m_surface = new Surface(this);
    m_surface->setFormat(format);
    m_container = QWidget::createWindowContainer(m_surface, this);
    m_container->setGeometry(rect());
}

OpenGLView::~OpenGLView() = default;

bool OpenGLView::isValid() const
{
    return m_surface->isValid();
}

void OpenGLView::makeCurrent()
{
    m_surface->makeCurrent();
}

void OpenGLView::doneCurrent()
{
    m_surface->doneCurrent();
}

QWindow* OpenGLView::surface() const
{
    return m_surface;
}

void OpenGLView::update()
{
    m_surface->update();
}

QPaintDevice* OpenGLView::paintDevice() const
{
    return m_surface;
}

void OpenGLView::resizeGL(int, int)
{
}

void OpenGLView::resizeEvent(QResizeEvent* event)
{
    m_container->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

void OpenGLView::paintEvent(QPaintEvent*)
{
    // On the screen the native surface covers the widget and nothing is drawn here. A grab
    // renders the widgets into a pixmap, where the native window has no part: the frame goes
    // there instead.
    const QPaintDevice* target = redirected(nullptr);
    if (!target || target->devType() != QInternal::Pixmap)
        return;
    const QImage frame = grabFramebuffer();
    if (frame.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), frame);
}

QImage OpenGLView::grabFramebuffer()
{
    if (!m_surface->isValid())
        return QImage();
    m_surface->makeCurrent();
    paintGL();
    // The frame is still in the back buffer: read it before anything swaps.
    const qreal ratio = m_surface->devicePixelRatio();
    const QSize size = m_surface->size() * ratio;
    QImage image(size, QImage::Format_RGBA8888);
    QOpenGLFunctions* f = m_surface->context()->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, m_surface->defaultFramebufferObject());
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    m_surface->doneCurrent();
    image = image.mirrored().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    return image;
}

/*
 * Draws two display-list models, a still base and a device turned by the averaged record's angles,
 * through fixed-function OpenGL. initializeGL() loads both files and takes the clear colour from
 * the working parameters. A timer started in the constructor compares pose() with m_lastPose and
 * asks for a frame on a difference; paintGL() reads the pose afresh, under the data mutex, and
 * replays the lists. The lists belong to the context, so the destructor makes it current before
 * deleting them.
 */
#include "views/runtrevant3dmodel.h"

#include "app/programfolder.h"
#include "decoding/pdata.h"
#include "kernel/pbegset.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QFile>
#include <QMatrix4x4>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

void setMaterial(const MglMaterial& m)
{
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m.ambient.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m.diffuse.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m.specular.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m.emission.data());
    // OpenGL rejects a shininess outside 0 to 128 and keeps the previous one, so the value is
    // clamped: 200 becomes 128.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, qBound(0.0f, m.shininess, 128.0f));
}

// The triangles of a checked model into the display list `list`, a material change where the
// groups change it.
void compile(unsigned int list, const MglModel& model)
{
    glNewList(list, GL_COMPILE);
    // Valid indices start at 0, so -1 makes the first triangle set its material and open a batch;
    // an empty model compiles to an empty list.
    int material = -1;
    bool open = false;
    for (int i = 0; i < model.triangles.size(); ++i) {
        if (model.triangleMaterials.at(i) != material) {
            if (open)
                glEnd();
            material = model.triangleMaterials.at(i);
            setMaterial(model.materials.at(material));
            glBegin(GL_TRIANGLES);
            open = true;
        }
        const MglTriangle& t = model.triangles.at(i);
        for (int k = 0; k < 3; ++k) {
            const auto& n = model.normals.at(t.normal[k]);
            const auto& tc = model.textureCoordinates.at(t.texture[k]);
            const auto& v = model.vertices.at(t.vertex[k]);
            glNormal3f(n[0], n[1], n[2]);
            glTexCoord2f(tc[0], tc[1]);
            glVertex3f(v[0], v[1], v[2]);
        }
    }
    if (open)
        glEnd();
    glEndList();
}

// OpenGL applies the last call to the vertices first: they turn about axis 2, then 1, then 0, are
// scaled in x and y, and are moved last. The scale is a percentage, so 150 gives 1.5; z keeps its
// size.
void applyPose(const RunTrevant3DModel::ModelHeader& m)
{
    glTranslatef(m.translation[0], m.translation[1], m.translation[2]);
    glScalef(m.scale / 100.0f, m.scale / 100.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
        glRotatef(m.angles[i], m.axes[i][0], m.axes[i][1], m.axes[i][2]);
}

QSurfaceFormat modelFormat()
{
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setVersion(2, 1);
    f.setDepthBufferSize(24);
    f.setSamples(4);
    return f;
}

} // namespace

RunTrevant3DModel::RunTrevant3DModel(PKernel* kernel, QWidget* parent)
    : OpenGLView(modelFormat(), parent), m_kernel(kernel)
{
    m_lastPose = pose();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &RunTrevant3DModel::updateIfChanged);
    m_timer->start(40);
}

RunTrevant3DModel::Pose RunTrevant3DModel::pose() const
{
    Pose p;
    PData* data = m_kernel->data();
    QMutexLocker lock(data->mutex());
    const P_Data& out = data->averaged;
    if (subFramesComplete(out.previousSubFrameMask)) {
        // The subtraction is done in double before narrowing to float; heading 95 against 90 gives
        // a yaw of 5. The difference is not wrapped: 10 against 350 gives -340, the same turn as
        // 20.
        const double alignHeading = data->begset() ? data->begset()->value().heading : 0.0;
        p.yaw = float(out.heading - alignHeading);
        p.pitch = float(out.pitch);
        p.roll = float(out.roll);
    }
    return p;
}

// A frame only when the pose differs from the last tick's; a resize or an expose draws one of
// its own.
void RunTrevant3DModel::updateIfChanged()
{
    const Pose now = pose();
    if (now == m_lastPose)
        return;
    m_lastPose = now;
    update();
}

RunTrevant3DModel::~RunTrevant3DModel()
{
    if (!isValid() || (!m_base.list && !m_device.list))
        return;
    makeCurrent();
    if (m_base.list)
        glDeleteLists(m_base.list, 1);
    if (m_device.list)
        glDeleteLists(m_device.list, 1);
    doneCurrent();
}

RunTrevant3DModel::ModelHeader RunTrevant3DModel::loadModel(const QString& fileName)
{
    ModelHeader header;
    MglModel model;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        QString error;
        model = readMglModel(file.readAll(), &error);
        if (!error.isEmpty())
            qWarning("%s: %s; the model is left empty", qPrintable(fileName), qPrintable(error));
    }
    if (!model.isEmpty()) {
        header.translation = model.translation;
        header.scale = model.scale;
        header.angles = model.angles;
        header.axes = model.axes;
    }
    // An empty model gets a list as well, and calling it draws nothing. glGenLists() returns 0 on
    // failure; compile() is then skipped.
    header.list = glGenLists(1);
    if (header.list)
        compile(header.list, model);
    return header;
}

void RunTrevant3DModel::initializeGL()
{
    const QString folder = programFolder();
    m_base = loadModel(folder + QStringLiteral("/configs/base.mgl"));
    m_device = loadModel(folder + QStringLiteral("/configs/model.mgl"));

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    // The x-y scale of a model stretches its normals; lighting wants them of unit length.
    glEnable(GL_NORMALIZE);
    const quint8* c = m_kernel->workingParam()->image.themeColor;
    m_clearColour = QColor(c[0], c[1], c[2]);
    setBackgroundColour(m_clearColour);
    glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
}

QRect RunTrevant3DModel::frameRect() const
{
    return squareViewport(width(), height());
}

void RunTrevant3DModel::resizeGL(int w, int h)
{
    // The framebuffer holds the centred square only (frameRect()); paintGL sets the viewport.
    Q_UNUSED(w);
    Q_UNUSED(h);
}

void RunTrevant3DModel::paintGL()
{
    const Pose turn = pose();
    const float yaw = turn.yaw, pitch = turn.pitch, roll = turn.roll;

    const QSize frame = framebufferSize();
    glViewport(0, 0, frame.width(), frame.height());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    QMatrix4x4 projection;
    // The frame is square, so the aspect ratio is 1. With the eye 10 units from the origin, a
    // field of view of 10 degrees shows about 1.75 units there (2 x 10 x tan 5).
    projection.perspective(10.0f, 1.0f, 1.0f, 100.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.constData());
    QMatrix4x4 view;
    view.lookAt(QVector3D(0, 0, 10), QVector3D(0, 0, 0), QVector3D(0, 1, 0));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view.constData());

    glPushMatrix();
    applyPose(m_base);
    glCallList(m_base.list);
    glPopMatrix();

    glPushMatrix();
    applyPose(m_device);
    // Called after the header's pose, these turns reach the vertices before it: roll first, then
    // pitch, then yaw, each about an axis from the model's header. The push and pop keep the
    // base's transforms out of the device's.
    glRotatef(yaw, m_device.axes[0][0], m_device.axes[0][1], m_device.axes[0][2]);
    glRotatef(pitch, m_device.axes[1][0], m_device.axes[1][1], m_device.axes[1][2]);
    glRotatef(roll, m_device.axes[2][0], m_device.axes[2][1], m_device.axes[2][2]);
    glCallList(m_device.list);
    glPopMatrix();

    glFlush();
}

#pragma once

// The 3-D model view of the visualization tab: a fixed base and the device, drawn with the
// fixed-function pipeline; the device turns with the output record's heading (less the initial
// alignment's), pitch and roll. Both models come from "configs/base.mgl" and
// "configs/model.mgl" under the program folder, read once when the context is set up. Every
// 40 ms the view looks whether the pose changed and draws a frame only then. The models fill the
// centred square; a graphics card draws them with four samples a pixel, a software renderer
// without samples and with its edges smoothed afterwards (OpenGLView).

#include "views/mglmodel.h"
#include "views/openglview.h"

#include <QColor>

#include <bit>

class PKernel;
class QTimer;

class RunTrevant3DModel : public OpenGLView
{
    Q_OBJECT
public:
    // What a model needs at draw time: its header and its compiled display list.
    struct ModelHeader
    {
        unsigned int list = 0;
        std::array<float, 3> translation{};
        qint16 scale = 100;
        std::array<qint16, 3> angles{};
        std::array<std::array<qint8, 3>, 3> axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    };

    RunTrevant3DModel(PKernel* kernel, QWidget* parent);
    ~RunTrevant3DModel() override;

    // The header of the model in `fileName` with a new display list of its triangles (needs the
    // context current). A missing file gives the empty model silently; a file that does not hold
    // together gives the empty model and a warning naming the file and the fault.
    ModelHeader loadModel(const QString& fileName);

    const ModelHeader& baseModel() const { return m_base; }
    const ModelHeader& deviceModel() const { return m_device; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    // The models are drawn in the centred square; the rest shows the clear colour.
    QRect frameRect() const override;
    QColor frameSurround() const override { return m_clearColour; }

private:
    // The device's turn a frame shows: yaw (heading less the initial alignment's), pitch, roll;
    // the rest pose until all status parts arrived.
    struct Pose
    {
        float yaw = 0, pitch = 0, roll = 0;
        // Bit for bit: a NaN angle that stays is no change.
        bool operator==(const Pose& o) const
        {
            return std::bit_cast<quint32>(yaw) == std::bit_cast<quint32>(o.yaw)
                && std::bit_cast<quint32>(pitch) == std::bit_cast<quint32>(o.pitch)
                && std::bit_cast<quint32>(roll) == std::bit_cast<quint32>(o.roll);
        }
    };
    Pose pose() const;
    void updateIfChanged();

    PKernel* m_kernel = nullptr;
    ModelHeader m_base;
    ModelHeader m_device;
    QTimer* m_timer = nullptr;
    Pose m_lastPose;
    QColor m_clearColour;   // the theme colour when the context was set up
};

/*
 * The constructor prepares the device's memory, the kernel's working parameters and the iron
 * model, and only then builds the dialog on the host. A test reaches the dialog's widgets through
 * find() and starts the data with stream(), which has streamOf() turn poses into raw angle and
 * magnetometer words. Both the device's memory and the model's field come from deviceMemory(), so
 * the streamed field agrees with the parameters the device holds.
 */
#pragma once
// The calibration dialog hosted by a recording host whose real kernel talks to the simulated
// device; the device streams format 0 along a trajectory whose magnetometer words come from the
// tests' own field and sensor model (magfield.h).

#include "magfield.h"

#include "app/pdialoghost.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "magcal/pluginscalibrationmagfield.h"
#include "magcal/pmagfieldclb.h"
#include "params/pparam.h"

#include "support/recordingdialoghost.h"
#include "support/simdevice.h"
#include "support/simmagstream.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace dialogtest {

using namespace magtest;

struct DialogRig
{
    SimDevice dev;
    RecordingDialogHost host;
    // Borrowed from host, as e is from k; members initialise in declaration order, so host, k and
    // e must stay in this sequence.
    PKernel* k = host.kernel();
    PMagFieldClb* e = k->magFieldClb();
    QTemporaryDir tmp;
    QString dataDir;
    Model model;
    std::unique_ptr<PluginsCalibrationMagField> dialog;

    // The period goes into the device's memory only; stream() takes its own, so a rig built with
    // another value must pass it there too.
    explicit DialogRig(int programType = 117, quint16 period = 100)
    {
        dev.setBaudRate(921600);
        dev.setParamMemory(deviceMemory(period));
        const QByteArray name = dev.portName().toLatin1();
        PParam* w = k->workingParam();
        std::memset(w->image.portName, 0, sizeof w->image.portName);
        std::memcpy(w->image.portName, name.constData(), size_t(name.size()));
        w->image.baudCode = 10;
        w->image.averagingCount = 1;
        w->image.OutputDataFormat = 2;
        w->image.ProgramType = quint8(programType);
        k->setRecordEnabled(true);
        dataDir = tmp.path() + "/data/";
        k->data()->setDataDir(dataDir);

        // A scratch parameter set, used only to derive the field's horizontal and vertical parts
        // from the device's memory.
        PParam field;
        TVEMParamPayload p;
        const QByteArray mem = deviceMemory(period);
        std::memcpy(&p, mem.constData(), sizeof p);
        field.setParams(p);
        model.H = field.geoH;
        model.Z = field.geoZ;
        model.M = M3{{{1.04, 0.02, -0.03}, {0.015, 0.96, 0.025}, {-0.02, 0.03, 1.03}}};
        model.b = V3{1500.0, -900.0, 600.0};

        dialog = std::make_unique<PluginsCalibrationMagField>(&host);
    }
    ~DialogRig()
    {
        // Members outlive this body, so without the reset the dialog would still exist while the
        // port closes.
        dialog.reset();
        k->closePort();
    }

    template <typename T>
    T* find(const char* name) const
    {
        // Null when the dialog has no child of that name and type.
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }

    // The device's stream along the poses, at `rateHz` units per second; unit `faultAt` carries
    // the unit status word `fault`. The device falls silent after `count` units (-1: never).
    void stream(const std::vector<Pose>& poses, int period = 100, double rateHz = 1000.0, int faultAt = -1,
                quint16 fault = 0, int count = -1)
    {
        dev.setStream(0x80, streamOf(poses, period, rateHz, faultAt, fault, count));
    }
    // Samples the model at the call, so later changes to the model do not reach a stream already
    // built.
    SimStream streamOf(const std::vector<Pose>& poses, int period = 100, double rateHz = 1000.0, int faultAt = -1,
                       quint16 fault = 0, int count = -1)
    {
        QList<sim::FullOutputSample> samples;
        for (int i = 0; i < int(poses.size()); ++i) {
            const Pose& p = poses[size_t(i)];
            sim::FullOutputSample s;
            s.heading = quint16(std::lround(p.heading * 100));
            s.pitch = qint16(std::lround(p.pitch * 100));
            s.roll = qint16(std::lround(p.roll * 100));
            const V3 m = model.sensor(p);
            // Nanotesla to counts about the sensor's zero: 1500 nT on the first axis gives 1500 /
            // 2 + 100 = 850.
            for (int a = 0; a < 3; ++a)
                s.mag[a] = qint16(std::lround(m[a] / kNtPerCount + kZero[a]));
            // A faultAt of -2 marks every unit; the default -1 matches no index, so every status
            // word is 0.
            s.usw = (i == faultAt || faultAt == -2) ? fault : 0;
            samples.append(s);
        }
        SimStream st = sim::fullOutputStream(samples, period, rateHz);
        st.count = count;
        return st;
    }
};

} // namespace dialogtest

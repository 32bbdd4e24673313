#pragma once
// A kernel whose parameter sets and records a test fills before taking a panel's snapshot.

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/panelsnapshot.h"

struct PanelBench
{
    PKernel kernel;

    explicit PanelBench(quint8 format)
    {
        work().image.OutputDataFormat = format;
        work().image.themeColor[0] = 10;
        work().image.themeColor[1] = 40;
        work().image.themeColor[2] = 120;
        dev().image.Params.DeviceType = 1;
    }
    PParam &work() { return *kernel.workingParam(); }
    PParam &dev() { return *kernel.deviceParam(); }
    P_Data &out() { return kernel.data()->averaged; }
    P_Data &now() { return kernel.data()->current; }
    PanelSnapshot snap() const { return takePanelSnapshot(&kernel); }
};

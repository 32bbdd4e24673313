/*
 * Loads a camera library at run time, calls it through function pointers and supplies a
 * fixed-size, non-modal window for its picture. LoadICubeLib has to succeed before StartCamera and
 * StopCamera do more than return, since both work through the pointers it fills. FreeICubeLib
 * undoes the loading, and the destructor runs it too.
 */
#include "plugins/accuracy/camera.h"

namespace accuracy {

TICubePreview::TICubePreview(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ICubePreview"));
    setWindowTitle(QStringLiteral("ICube preview"));
    setFixedSize(746, 451);
    setModal(false);
}

TICubeCamera::TICubeCamera(const QString& libraryName)
    : ICubeLib(libraryName)
{
}

TICubeCamera::~TICubeCamera()
{
    FreeICubeLib();
}

bool TICubeCamera::LoadICubeLib()
{
    FLoaded = ICubeLib.load();
    if (FLoaded) {
        ICube_Init = reinterpret_cast<TCall0>(ICubeLib.resolve("ICubeSDK_Init"));
        ICube_Open = reinterpret_cast<TCall1>(ICubeLib.resolve("ICubeSDK_Open"));
        ICube_Start = reinterpret_cast<TCall4>(ICubeLib.resolve("ICubeSDK_Start"));
        ICube_Stop = reinterpret_cast<TCall1>(ICubeLib.resolve("ICubeSDK_Stop"));
        ICube_Close = reinterpret_cast<TCall1>(ICubeLib.resolve("ICubeSDK_Close"));
    }
    return FLoaded;
}

void TICubeCamera::StartCamera(quintptr previewWindow)
{
    if (!FLoaded || !ICube_Init)
        return;
    // Each pointer is tested just before its call, because resolve gives null for a name the
    // library lacks; the chain then ends there.
    if (ICube_Init() > 0 && ICube_Open && ICube_Open(0) == 0 && ICube_Start)
        ICube_Start(0, qint32(quint32(previewWindow)), 1, 0);
}

void TICubeCamera::StopCamera()
{
    if (!FLoaded || !ICube_Stop)
        return;
    if (ICube_Stop(0) == 0 && ICube_Close)
        ICube_Close(0);
}

void TICubeCamera::FreeICubeLib()
{
    if (FLoaded)
        ICubeLib.unload();
    // The pointers lead into the unloaded library, so they are cleared with the flag; a later
    // start or stop then returns at its first check.
    FLoaded = false;
    ICube_Init = nullptr;
    ICube_Open = nullptr;
    ICube_Start = nullptr;
    ICube_Stop = nullptr;
    ICube_Close = nullptr;
}

} // namespace accuracy

#pragma once
// The outside camera library "ICubeSDK" that draws the camera picture into a preview window
// during the angle test's runs, and that preview window. The library is looked up by name as
// the system looks up libraries; without it every camera call is skipped.

#include <QDialog>
#include <QLibrary>
#include <QString>

namespace accuracy {

// The camera's preview: an empty window the library draws into.
class TICubePreview : public QDialog
{
    Q_OBJECT
public:
    explicit TICubePreview(QWidget* owner = nullptr);
};

class TICubeCamera
{
public:
    using TCall0 = qint32 (*)();
    using TCall1 = qint32 (*)(qint32);
    using TCall4 = qint32 (*)(qint32, qint32, qint32, qint32);

    explicit TICubeCamera(const QString& libraryName = QStringLiteral("ICubeSDK"));
    ~TICubeCamera();
    TICubeCamera(const TICubeCamera&) = delete;
    TICubeCamera& operator=(const TICubeCamera&) = delete;

    // Loads the library and looks up its five functions (one it lacks stays empty); true when
    // the library was found.
    bool LoadICubeLib();
    // Init; when above 0, Open(0); when that gives 0, Start(0, the preview's window, 1, 0).
    void StartCamera(quintptr previewWindow);
    // Stop(0); when that gives 0, Close(0).
    void StopCamera();
    void FreeICubeLib();

    bool ICubeLibLoaded() const { return FLoaded; }

private:
    QLibrary ICubeLib;
    bool FLoaded = false;
    TCall0 ICube_Init = nullptr;
    TCall1 ICube_Open = nullptr;
    TCall4 ICube_Start = nullptr;
    TCall1 ICube_Stop = nullptr;
    TCall1 ICube_Close = nullptr;
};

} // namespace accuracy

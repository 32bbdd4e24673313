#pragma once
// Pictures of the angle window's result pages, taken for every device when the window closes and
// saved as JPEG files in the data folder: device name, the minute of the picture, the page.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class QWidget;

namespace accuracy {

struct TSnapshotPicture
{
    int Page;       // page of the window's page control
    QString Suffix; // "-H", "-P", "-R" or "-HwoI"
};

// The pictures of one device, in the order they are taken: the tested angle's error (page 0),
// the heading error without inclination (page 5) when its tab is shown, and for the pitch and
// roll tests page 1 (roll, pitch).
QList<TSnapshotPicture> SnapshotPictures(int ProgSetPoint, bool woInclVisible);

// The device name made safe for a file name and distinct from the names of the devices before
// it: two devices of one name would write the same files, so a name already in `taken` gets "_2",
// "_3", ... appended until it is free. The name given is added to `taken`.
QString DistinctFileName(const QString& caption, QSet<QString>* taken);

// DataPath + the device's file name (DistinctFileName) + "-" + "yyyy-MM-dd-hh-mm".
QString SnapshotBaseName(const QString& dataPath, const QString& fileName, const QDateTime& time);

// The window the pictures are taken of, and how to bring a device and a page onto it.
struct TSnapshotWindow
{
    QWidget* Window = nullptr;
    int DeviceCount = 0;
    // Selects and evaluates device i; gives its name.
    std::function<QString(int device)> SelectDevice;
    std::function<void(int page)> ShowPage;
};

// Takes and saves every picture of every device (the time taken anew for each device, from
// devicelib::Now()); devices of one name get distinct files (DistinctFileName). A picture that cannot be saved does not stop the others; the text of the
// first failure is returned (empty when every picture was saved).
QString TakeSnapshots(const TSnapshotWindow& window, const QString& dataPath, int ProgSetPoint,
                      bool woInclVisible);

} // namespace accuracy

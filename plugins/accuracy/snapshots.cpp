/*
 * Turns the angle window's result pages into JPEG files. TakeSnapshots fixes the page list once,
 * then for each device selects it, derives one base name and grabs the pages in turn. The set of
 * names handed out lives for a single call, so names are kept distinct within that call only.
 */
#include "plugins/accuracy/snapshots.h"

#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/services.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace accuracy {

QList<TSnapshotPicture> SnapshotPictures(int ProgSetPoint, bool woInclVisible)
{
    static const char* const angleSuffix[] = {"-H", "-P", "-R"};
    // Any value outside 1 to 3 is treated as 2, which keeps the array index valid.
    const int setPoint = ProgSetPoint >= 1 && ProgSetPoint <= 3 ? ProgSetPoint : 2;
    QList<TSnapshotPicture> pictures{{0, QString::fromLatin1(angleSuffix[setPoint - 1])}};
    if (woInclVisible)
        pictures.append({5, QStringLiteral("-HwoI")});
    // With setPoint 2 and woInclVisible the list is page 0 "-P", page 5 "-HwoI", page 1 "-R";
    // setPoint 1 gets no page 1.
    if (setPoint == 2)
        pictures.append({1, QStringLiteral("-R")});
    else if (setPoint == 3)
        pictures.append({1, QStringLiteral("-P")});
    return pictures;
}

QString DistinctFileName(const QString& caption, QSet<QString>* taken)
{
    const QString base = devicelib::fileNameSafe(caption);
    QString name = base;
    // Captions "A", "A", "A_2" give "A", "A_2", "A_2_2", provided fileNameSafe leaves them
    // unchanged.
    for (int n = 2; taken && taken->contains(name); ++n)
        name = base + QLatin1Char('_') + QString::number(n);
    if (taken)
        taken->insert(name);
    return name;
}

QString SnapshotBaseName(const QString& dataPath, const QString& fileName, const QDateTime& time)
{
    // No separator is inserted, so dataPath must already end with one.
    return dataPath + fileName + QLatin1Char('-') + time.toString(QStringLiteral("yyyy-MM-dd-hh-mm"));
}

QString TakeSnapshots(const TSnapshotWindow& window, const QString& dataPath, int ProgSetPoint,
                      bool woInclVisible)
{
    if (!window.Window)
        return {};
    devicelib::CreateDirIfMissing(dataPath);
    QString failure;
    const QList<TSnapshotPicture> pictures = SnapshotPictures(ProgSetPoint, woInclVisible);
    QSet<QString> taken;
    for (int i = 0; i < window.DeviceCount; ++i) {
        const QString caption = window.SelectDevice ? window.SelectDevice(i) : QString();
        const QString base = SnapshotBaseName(dataPath, DistinctFileName(caption, &taken), devicelib::Now());
        for (const TSnapshotPicture& picture : pictures) {
            if (window.ShowPage)
                window.ShowPage(picture.Page);
            // Repaints and handles pending events before the grab, so the picture shows the page
            // just selected.
            window.Window->repaint();
            QCoreApplication::processEvents();
            const QImage image = window.Window->grab().toImage();
            const QString fileName = base + picture.Suffix + QStringLiteral(".jpg");
            // Encoded in memory, then written whole or not at all.
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            FileWriteFailure written;
            // When encoding fails nothing is written and `written` stays unset, so the message
            // below carries no reason.
            const bool saved = image.save(&buffer, "JPG") ? writeFileWhole(fileName, jpeg, &written) : false;
            if (!saved && failure.isEmpty())
                failure = written.failed()
                    ? QStringLiteral("Cannot create file \"%1\" (%2).").arg(written.nativeFileName(), written.reason)
                    : QStringLiteral("Cannot create file \"%1\".").arg(QDir::toNativeSeparators(fileName));
        }
    }
    return failure;
}

} // namespace accuracy

#include "plugins/accuracy/soundthread.h"

#include "plugins/devicelib/services.h"
#include "plugins/devicelib/timings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

namespace accuracy {

TSoundThread::TSoundThread(const QString& SoundDir, QObject* parent)
    : QObject(parent), FSoundDir(SoundDir)
{
    FPoll.setInterval(int(devicelib::Timings().SoundPollMs));
    FPause.setSingleShot(true);
    connect(&FPoll, &QTimer::timeout, this, &TSoundThread::Poll);
    connect(&FPause, &QTimer::timeout, this, &TSoundThread::PauseOver);
    FPoll.start();
}

TSoundThread::~TSoundThread() = default;

QString TSoundThread::FileOf(quint8 type)
{
    switch (type) {
    case SOUND_COMPLETE: return QStringLiteral("complete-success.wav");
    case SOUND_DONE: return QStringLiteral("init.wav");
    case SOUND_ERROR: return QStringLiteral("complete-unsuccess.wav");
    case SOUND_FAILURE: return QStringLiteral("usw-error-failure.wav");
    case SOUND_WARNING: return QStringLiteral("usw-error-warning.wav");
    default: return QString();
    }
}

QString TSoundThread::ProgramSoundDir()
{
    return devicelib::GetAppFolder() + QStringLiteral("sounds");
}

void TSoundThread::Terminate()
{
    FTerminated = true;
    if (!FPause.isActive())
        End();
}

void TSoundThread::TerminateAndWait()
{
    Terminate();
    while (!FDestroyed) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!FDestroyed)
            QThread::msleep(std::min<quint32>(50, devicelib::Timings().SoundPollMs));
    }
}

void TSoundThread::Poll()
{
    if (FTerminated) {
        End();
        return;
    }
    if (PlaySoundFile()) {
        FPoll.stop();
        FPause.start(int(devicelib::Timings().SoundAfterCueMs));
    }
}

void TSoundThread::PauseOver()
{
    if (FTerminated) {
        End();
        return;
    }
    FPoll.start();
}

bool TSoundThread::PlaySoundFile()
{
    const QString file = FileOf(FSoundType);
    if (file.isEmpty())
        return false;
    FSoundType = SOUND_NONE;
    const QString path = FSoundDir + QLatin1Char('/') + file;
    if (!QFileInfo(path).isFile())
        return false;
    if (!FEffect)
        FEffect = new QSoundEffect(this);
    FEffect->stop();
    FEffect->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    FEffect->play();
    emit played(path);
    return true;
}

void TSoundThread::End()
{
    FPoll.stop();
    FPause.stop();
    if (FEffect)
        FEffect->stop();
    FDestroyed = true;
}

} // namespace accuracy

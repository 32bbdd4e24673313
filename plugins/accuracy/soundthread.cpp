/*
 * Two timers take turns on one request slot: the polling timer looks for a requested cue, and once
 * a file has started it stops while the single-shot pause timer runs, whose end starts polling
 * again. Both timers fire from the event loop of the owning thread, so a request is picked up only
 * while that loop turns. Ending stops both timers and sets the destroyed flag, after which a
 * request left in the slot is not read.
 */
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

namespace {
// A cue lives until it has played, failed to load, or at most this long.
constexpr int CueLifetimeMs = 10000;
} // namespace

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
    // During the pause after a cue PauseOver does the ending, so the cue just started keeps its
    // rest time.
    if (!FPause.isActive())
        End();
}

void TSoundThread::TerminateAndWait()
{
    Terminate();
    // A running pause ends through its timer event, so the wait must process events: sleeping
    // alone would never see FDestroyed set.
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
    // Emptied before the file is looked for, so a missing file is tried once and not again at
    // every poll.
    FSoundType = SOUND_NONE;
    const QString path = FSoundDir + QLatin1Char('/') + file;
    if (!QFileInfo(path).isFile())
        return false;
    // One effect per cue, released once it has played or failed to load (a source is never
    // changed on a living effect).
    auto* effect = new QSoundEffect(this);
    connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error)
            effect->deleteLater();
    });
    // The signal also comes when playing starts, hence the test.
    connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    QTimer::singleShot(CueLifetimeMs, effect, &QObject::deleteLater);
    // The source is set after the connections, so that a status change it causes at once is not
    // missed.
    effect->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    effect->play();
    emit played(path);
    return true;
}

void TSoundThread::End()
{
    FPoll.stop();
    FPause.stop();
    FDestroyed = true;
}

} // namespace accuracy

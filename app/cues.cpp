/*
 * Turns program events into WAV cues: the named helpers pick a file and playSound does the work.
 * The observer hears the name before any check, so it also learns of cues that make no sound. A
 * sound object deletes itself at the end of play, on a load error or at the time limit, whichever
 * comes first.
 */
#include "app/cues.h"

#include "app/programfolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace {

std::function<void(const QString&)>& observer()
{
    static std::function<void(const QString&)> o;
    return o;
}

// A cue lives until it has played, failed to load, or at most this long.
constexpr int CueLifetimeMs = 10000;

} // namespace

void setCueObserver(std::function<void(const QString&)> o)
{
    observer() = std::move(o);
}

void playSound(const QString& fileName)
{
    if (observer())
        observer()(fileName);
    const QString path = programFolder() + QLatin1String("/sounds/") + fileName;
    if (!QFileInfo(path).isFile() || !QCoreApplication::instance())
        return;
    // The application is the parent, so a cue still playing at exit is deleted with it.
    auto* effect = new QSoundEffect(QCoreApplication::instance());
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error)
            effect->deleteLater();
    });
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        // The signal also comes when playing starts, and that one must not delete the effect.
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    QTimer::singleShot(CueLifetimeMs, effect, &QObject::deleteLater);
    effect->setSource(QUrl::fromLocalFile(path));
    effect->play();
}

void playInitSound()
{
    playSound(QStringLiteral("init.wav"));
}

QString completeSoundFile(bool success)
{
    return success ? QStringLiteral("complete-success.wav") : QStringLiteral("complete-unsuccess.wav");
}

void playCompleteSound(bool success)
{
    playSound(completeSoundFile(success));
}

QString uswSoundFile(quint16 statusWord)
{
    // Failure wins: 0x0101 has bits 0 and 8 set and gives the failure cue. Bits 7 and 15 are in
    // neither mask, so 0x8080 gives no file.
    if (statusWord & 0x007F)
        return QStringLiteral("usw-error-failure.wav");
    if (statusWord & 0x7F00)
        return QStringLiteral("usw-error-warning.wav");
    return QString();
}

void playUswSound(quint16 statusWord)
{
    const QString file = uswSoundFile(statusWord);
    if (!file.isEmpty())
        playSound(file);
}

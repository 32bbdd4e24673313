#pragma once
// The plug-in's short WAV cues, played without blocking the window that asks for them. One
// request slot, looked at every 50 ms; after a cue that was played the slot rests 1000 ms. The
// cues play through QSoundEffect in the thread that owns this object (the GUI thread); a missing
// file or a machine without sound plays nothing and costs no pause.

#include <QObject>
#include <QString>
#include <QTimer>

class QSoundEffect;

namespace accuracy {

enum TSoundType : quint8 {
    SOUND_NONE = 0,
    SOUND_COMPLETE = 1,
    SOUND_DONE = 2,
    SOUND_ERROR = 3,
    SOUND_FAILURE = 4,
    SOUND_WARNING = 5,
};

class TSoundThread : public QObject
{
    Q_OBJECT
public:
    // Runs from construction. SoundDir: the folder of the WAV files.
    explicit TSoundThread(const QString& SoundDir, QObject* parent = nullptr);
    ~TSoundThread() override;

    // The file of a cue; empty for SOUND_NONE and unknown values.
    static QString FileOf(quint8 type);
    // The sounds folder of the program folder, where the main program keeps its cues.
    static QString ProgramSoundDir();

    QString SoundDir() const { return FSoundDir; }
    // Writes the request into the slot; the last request written wins.
    void Play(quint8 type) { FSoundType = type; }
    // Asks the cue loop to end; it ends at once, or when the pause after a cue is over.
    void Terminate();
    bool Destroyed() const { return FDestroyed; }
    // Terminate, then wait in 50-ms steps, processing events, until it has ended.
    void TerminateAndWait();

signals:
    // A cue started: the full path of its file.
    void played(const QString& path);

private:
    void Poll();
    void PauseOver();
    // True when a file was started (the pause follows).
    bool PlaySoundFile();
    void End();

    QString FSoundDir;
    quint8 FSoundType = SOUND_NONE;
    bool FTerminated = false;
    bool FDestroyed = false;
    QTimer FPoll;
    QTimer FPause;
};

} // namespace accuracy

#pragma once

#include "orbisk/inovatelmessageparserview.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

// Records NovAtel messages into ".gps" files named by the local time of their first message.
// A file is opened by the first message after recording is switched on and closed by the first
// message after it is switched off, or at once when the receiver has been quiet for more than
// two seconds. Every message is flushed as soon as it is written.
//
// A file that cannot be created or written costs only the messages it could not take. A message
// whose write fails (a full disk) is cut back out of the file, which keeps its whole messages and
// stays open: the next message tries the same file again. A file closed without a single message
// in it is removed. A file that cannot be created is tried afresh, under the name of its own
// time, by the next message. Recording goes on.
class NovatelMessageFileWriter : public QObject, public INovatelMessageParserView
{
    Q_OBJECT
public:
    // Where the writer takes its time from; tests replace it.
    struct Clock
    {
        std::function<qint64()> monotonicMs;   // a millisecond stopwatch reading
        std::function<QDateTime()> localNow;   // the local date and time
    };

    enum class State { Idle, Armed, Recording, Draining };

    static constexpr qint64 QuietCloseMs = 2000;

    explicit NovatelMessageFileWriter(QObject *parent = nullptr);
    ~NovatelMessageFileWriter() override;

    static Clock systemClock();
    void setClock(Clock clock);
    const Clock &clock() const { return m_clock; }

    // The folder that holds the program file.
    static QString defaultDirectory();
    // Takes `dir` for the next file when that folder exists; otherwise keeps the current one.
    bool setDirectory(const QString &dir);
    QString directory() const { return m_directory; }

    void startRecording();
    void stopRecording();
    // As stopRecording(), for a switch made at `atMs` on the writer's clock (a switch that took
    // effect only once the messages that arrived before it had come out).
    void stopRecording(qint64 atMs);

    bool isRecording() const { return m_recording; }
    bool isFileOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }
    State state() const;
    // Messages lost since the last one written (0 while writing succeeds).
    qint64 lostMessages() const { return m_lost; }

    void showBinaryMessage(const QByteArray &message) override;

public slots:
    void stopRecordingAfter();

signals:
    // A message could not be written to `fileName` (the file it was meant for) for `reason`;
    // `lost` counts the messages lost in a row, this one included (1 for the first of a run of
    // failures). Recording goes on.
    void writeFailed(QString fileName, qint64 lost, QString reason);

private:
    void openFile();
    QString makeFileName() const;
    bool writeMessage(const QByteArray &message);
    void closeFile();
    void lose(const QString &fileName, const QString &reason);

    QFile m_file;
    QString m_directory;
    bool m_recording = false;
    bool m_messageSeen = false;
    qint64 m_lastMessageMs = 0;
    qint64 m_lost = 0;
    QString m_openFailure; // why the last file could not be created
    Clock m_clock;
};

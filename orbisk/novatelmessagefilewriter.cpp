#include "orbisk/novatelmessagefilewriter.h"

#include "kernel/link/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {
constexpr int MaxNameSuffix = 999;
}

NovatelMessageFileWriter::NovatelMessageFileWriter(QObject *parent)
    : QObject(parent)
    , m_directory(defaultDirectory())
    , m_clock(systemClock())
{
}

NovatelMessageFileWriter::~NovatelMessageFileWriter()
{
    closeFile();
}

NovatelMessageFileWriter::Clock NovatelMessageFileWriter::systemClock()
{
    return Clock{
        [] {
            static QElapsedTimer stopwatch = [] {
                QElapsedTimer t;
                t.start();
                return t;
            }();
            return stopwatch.elapsed();
        },
        [] { return QDateTime::currentDateTime(); },
    };
}

void NovatelMessageFileWriter::setClock(Clock clock)
{
    const Clock fallback = systemClock();
    if (!clock.monotonicMs)
        clock.monotonicMs = fallback.monotonicMs;
    if (!clock.localNow)
        clock.localNow = fallback.localNow;
    m_clock = std::move(clock);
}

QString NovatelMessageFileWriter::defaultDirectory()
{
    return QCoreApplication::applicationDirPath();
}

bool NovatelMessageFileWriter::setDirectory(const QString &dir)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return false;
    m_directory = dir;
    return true;
}

void NovatelMessageFileWriter::startRecording()
{
    m_recording = true;
    m_lost = 0;
}

void NovatelMessageFileWriter::stopRecording()
{
    stopRecording(m_clock.monotonicMs());
}

void NovatelMessageFileWriter::stopRecording(qint64 atMs)
{
    m_recording = false;
    if (!m_messageSeen || atMs - m_lastMessageMs > QuietCloseMs)
        closeFile();
}

void NovatelMessageFileWriter::stopRecordingAfter()
{
    closeFile();
}

NovatelMessageFileWriter::State NovatelMessageFileWriter::state() const
{
    if (m_recording)
        return m_file.isOpen() ? State::Recording : State::Armed;
    return m_file.isOpen() ? State::Draining : State::Idle;
}

void NovatelMessageFileWriter::showBinaryMessage(const QByteArray &message)
{
    if (m_recording) {
        openFile();
        if (!m_file.isOpen())
            lose(m_file.fileName(), m_openFailure);
        else if (writeMessage(message))
            m_lost = 0;
    } else {
        closeFile();
    }
    m_messageSeen = true;
    m_lastMessageMs = m_clock.monotonicMs();
}

void NovatelMessageFileWriter::openFile()
{
    if (m_file.isOpen())
        return;
    // Unbuffered: every message goes to the disk as it is written, and a message that fails
    // leaves nothing waiting in a buffer to be written later.
    // Two files begun within the same second would get one name: never overwrite the earlier
    // one, take the next free name with a numeric suffix instead.
    const QString base = makeFileName();
    QString name = base;
    for (int suffix = 1; suffix <= MaxNameSuffix + 1; ++suffix) {
        m_file.setFileName(name);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return;
        if (!QFileInfo::exists(name) || suffix > MaxNameSuffix)
            break;
        name = base.chopped(4) + QLatin1Char('_') + QString::number(suffix) + QLatin1String(".gps");
    }
    m_openFailure = fileWriteReason(name, m_file.errorString());
    m_file.setFileName(name);
}

QString NovatelMessageFileWriter::makeFileName() const
{
    return m_directory + QLatin1Char('/')
           + m_clock.localNow().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"))
           + QLatin1String(".gps");
}

bool NovatelMessageFileWriter::writeMessage(const QByteArray &message)
{
    if (!m_file.isOpen())
        return false;
    // Whatever part of the message reached the disk is taken back: the file ends with its last
    // whole message, and the next message is written behind it when there is room again.
    FileWriteFailure failure;
    if (appendWhole(m_file, message.constData(), message.size(), {}, &failure))
        return true;
    lose(m_file.fileName(), failure.reason);
    return false;
}

void NovatelMessageFileWriter::closeFile()
{
    if (!m_file.isOpen())
        return;
    // A file that never took a message (every write failed) is not left behind empty; one that
    // did is on the disk when it is closed.
    const bool empty = m_file.size() == 0;
    if (!empty)
        syncWritten(m_file, m_file.fileName());
    m_file.close();
    if (empty)
        m_file.remove();
}

void NovatelMessageFileWriter::lose(const QString &fileName, const QString &reason)
{
    ++m_lost;
    emit writeFailed(fileName, m_lost, reason);
}

#pragma once
// Turns a raw capture of the device's serial output (the bytes as they came from the port,
// perhaps beginning with the acknowledgement of the start command) into a recorded session, as
// if the data had been streamed live. A kernel whose package reader is fed from memory: the
// first packages decide the output data format and the kind of initial-alignment record, and
// every later package goes through the streaming step, which decodes, averages and records.
//
// Lives in the thread that creates it and needs no event loop: every package is handled inside
// receiveRawData().

#include "kernel/pkernel.h"

#include <QByteArray>
#include <QString>

#include <functional>

class PKernelRawDataReader : public PKernel
{
    Q_OBJECT
public:
    enum Stage : qint32 {
        AwaitingStartAck = 0,
        AwaitingFirstData = 1,
        Streaming = 2,
    };

    explicit PKernelRawDataReader(QObject* parent = nullptr);
    ~PKernelRawDataReader() override;

    // True when the package is an initial-alignment package: 58 bytes of the basic record
    // (kind 0) or 136 bytes of the extended one (kind 1). kind is left alone otherwise.
    static bool identifyBegset(const QByteArray& package, uchar& kind);

    qint32 stage() const { return m_stage; }
    quint32 formatCode() const { return m_formatCode; }
    bool formatKnown() const { return m_formatKnown != 0; }

    // The whole conversion of a log: the parameter image `prmPath` into the device set, the
    // session recorded as "<log folder>/<log base name>_Converted", the log read in chunks of
    // 200 bytes. progress(done, total) after each chunk: chunks read so far and chunks in the
    // file (the last one may be short), so that the last call has done == total. stopRequested,
    // when given, is asked before each chunk and ends the conversion early (the session files are
    // closed). True when at least one sample was received and recorded; false when the image
    // does not load, the log does not open, nothing was recognised, the recording failed (which
    // ends the reading at once; *failure, when given, then says which file and why) or it was
    // stopped. The log's kernel writes no debug log, whatever the image says.
    static constexpr int ChunkSize = 200;
    using Progress = std::function<void(qint64 done, qint64 total)>;
    using StopRequest = std::function<bool()>;
    static bool convert(const QString& logPath, const QString& prmPath, const Progress& progress = {},
                        const StopRequest& stopRequested = {}, FileWriteFailure* failure = nullptr);

public slots:
    void readPackages(QByteArray package);

private:
    qint32 m_stage = AwaitingStartAck;
    quint32 m_formatCode = 0;
    quint8 m_formatKnown = 0;
};

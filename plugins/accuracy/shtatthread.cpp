#include "plugins/accuracy/shtatthread.h"

#include "kernel/link/wholefile.h"

#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/timings.h"
#include "plugins/devicelib/trevantcom.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstring>

namespace accuracy {

using devicelib::TTrevantCOM;
using devicelib::Timings;

namespace {

QString prmNameOf(const QString& binName)
{
    const QFileInfo info(binName);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? binName : binName.left(binName.size() - suffix.size() - 1);
    return base + QStringLiteral(".prm");
}

} // namespace

TTrevantShtatThread::TTrevantShtatThread(QObject* parent) : QThread(parent)
{
}

TTrevantShtatThread::~TTrevantShtatThread()
{
    // The owner waits for finished() before it deletes the thread; this only guards a misuse.
    if (isRunning()) {
        requestInterruption();
        wait();
    }
}

quint32 TTrevantShtatThread::SilenceLimitMs(quint16 period)
{
    const quint64 periods = period > 0 ? (quint64(Timings().SilencePeriods) * 1000u + period - 1) / period : 0;
    return quint32(qMin<quint64>(qMax<quint64>(periods, Timings().SilenceMinMs), 0xffffffffu));
}

int TTrevantShtatThread::SampleLimit(const TSmallintMatrix* data)
{
    if (!data)
        return -1;
    if (data->size() < 17)
        return 0;
    std::size_t columns = (*data)[0].size();
    for (int r = 1; r < 17; ++r)
        columns = std::min(columns, (*data)[r].size());
    return int(std::min<std::size_t>(columns, std::size_t(INT_MAX)));
}

void TTrevantShtatThread::run()
{
    setPriority(RunPriority);
    FPos = 0;
    FWriteFailed = false;
    FEnd = Finished;
    // A matrix of no columns stores nothing (the run ends after the start record); only a run
    // without a matrix has no limit.
    FMax = SampleLimit(Data);

    // A recording that can be seen not to be possible ends the run before the device is started.
    if (WriteToFile)
        CheckFiles();

    FTrevantCOM = std::make_unique<TTrevantCOM>(SerialName, SerialRate, true, this);
    if (!FTrevantCOM->Opened()) {
        // Nothing can be sent or received: no attempt waits for a reply that cannot come.
        FEnd = NotOpened;
    } else {
        // A recording that cannot be made ends the run before the device is started.
        if (!FWriteFailed && StartOutput() && ReadBegset()) {
            const qint64 silence = SilenceLimitMs(PrmData ? PrmData->Params.Period : 0);
            while (!Stopping() && !LimitReached()) {
                if (ReadShtatData())
                    continue;
                // A device that stops sending ends its own run; nothing more is waited for. The
                // clock alone does not say so: this thread may have been held up (by the window's
                // handling of a sample, by a busy machine) while frames came, so what has arrived
                // by now is looked at first.
                if (!Stopping() && !LimitReached() && FSinceFrame.elapsed() >= silence && !ReadShtatData(0)) {
                    FEnd = Silent;
                    break;
                }
            }
        } else if (!Stopping()) {
            FEnd = NoAnswer;
        }
        if (FTrevantCOM->LineLost())
            FEnd = LineLost;
        StopOutput();
    }
    FTrevantCOM.reset();
    // The records written are on the disk before the run's end is told.
    FileWriteFailure unsynced;
    if (!FBinFile.close(&unsynced))
        FailWrite(unsynced);
    emit ShtatEnd(UserId, FPos, FEnd);
}

bool TTrevantShtatThread::Stopping() const
{
    // A lost line ends the run at once: every further read would fail without waiting.
    return isInterruptionRequested() || FWriteFailed || FTrevantCOM->LineLost();
}

bool TTrevantShtatThread::CheckFiles()
{
    QStringList names{WriteFilename};
    if (PrmData)
        names.append(prmNameOf(WriteFilename));
    for (const QString& name : std::as_const(names)) {
        // A folder that is not there is not made: the run's files cannot be written either.
        QString obstacle = fileWriteObstacle(name);
        if (obstacle.isEmpty() && !QFileInfo(QFileInfo(name).absolutePath()).isDir())
            obstacle = fileWriteReason(name, QString());
        if (!obstacle.isEmpty()) {
            FailWrite({name, obstacle});
            return false;
        }
    }
    return true;
}

// The ".bin" takes its name (replacing an earlier one) once its start record is whole in it, and
// the run's ".prm" is written just before: a run that never got its start record leaves neither.
// Every record after it is written whole or taken back out.
bool TTrevantShtatThread::WriteBinRecord(const char* bytes, qint64 size)
{
    FileWriteFailure failure;
    if (FBinFile.isOpen()) {
        if (FBinFile.append(bytes, size, {}, &failure))
            return true;
        FailWrite(failure);
        return false;
    }
    if (!FBinFile.open(WriteFilename, &failure) || !FBinFile.append(bytes, size, {}, &failure)) {
        FBinFile.drop();
        FailWrite(failure);
        return false;
    }
    const QString prm = prmNameOf(WriteFilename);
    const bool prmCreated = PrmData && !QFileInfo::exists(prm);
    if (PrmData
        && !writeFileWhole(prm, QByteArray(reinterpret_cast<const char*>(PrmData), sizeof(TPrmData)), &failure)) {
        FBinFile.drop();
        FailWrite(failure);
        return false;
    }
    if (!FBinFile.put(&failure)) {
        FBinFile.drop();
        // A parameter image this run made for a ".bin" that never came goes with it.
        if (prmCreated)
            QFile::remove(prm);
        FailWrite(failure);
        return false;
    }
    return true;
}

void TTrevantShtatThread::FailWrite(const FileWriteFailure& failure)
{
    FBinFile.close();
    if (FWriteFailed)
        return;
    FWriteFailed = true;
    emit WriteFailed(UserId, failure.fileName, failure.reason);
}

bool TTrevantShtatThread::StartOutput()
{
    for (int attempt = 0; attempt < Timings().Attempts; ++attempt) {
        if (Stopping())
            return false;
        StopOutput();
        // Bytes the device still sends of a stream it was stopped in come before the
        // acknowledgement: it is found among them.
        if (FTrevantCOM->SendCmdAcknowledged(StartCommand))
            return true;
    }
    return false;
}

void TTrevantShtatThread::StopOutput()
{
    if (FTrevantCOM->LineLost())
        return; // nothing reaches the device any more
    FTrevantCOM->SendCmd(StopCommand, false);
    QThread::msleep(Timings().StopRepeatPauseMs);
    FTrevantCOM->SendCmd(StopCommand, false);
    QThread::msleep(Timings().CommandPauseMs);
}

bool TTrevantShtatThread::ReadBegset()
{
    const quint32 ptnv = PrmData ? PrmData->Params.ptnv : 0;
    FTrevantCOM->SetWaitTime((ptnv + Timings().AlignMarginRunS) * 1000u);
    const bool extended = PrmData && PrmData->Params.InitAlign_block_type != 0;
    const int length = extended ? int(sizeof(TExtendedBegset)) : int(sizeof(TVEMBegset));

    // The record is found in the stream: frames still in flight before it are passed over, and
    // what follows it (the first frames) stays for the first data read. One with a wrong sum is
    // passed over too: a right one may still come within the wait.
    char frame[sizeof(TExtendedBegset)];
    quint32 got = 0;
    if (Stopping() || FTrevantCOM->ReadFrame(frame, quint32(length), got) != TTrevantCOM::TFrame::Found)
        return false;

    const char* payload = frame + sizeof(devicelib::P_Header);
    const int payloadSize = length - int(sizeof(devicelib::P_Header)) - int(sizeof(devicelib::TCheckSum));
    QByteArray record(payload, payloadSize);
    if (extended)
        std::memcpy(&BegsetExtendedCurrent, frame, sizeof(TExtendedBegset));
    else
        std::memcpy(&BegsetCurrent, frame, sizeof(TVEMBegset));

    if (Begset)
        std::memcpy(Begset, record.constData(), sizeof(TVEMBegsetPayload));
    if (WriteToFile)
        WriteBinRecord(record.constData(), record.size());
    emit BegsetReceived(UserId);
    // A read gives up once the device has been silent for longer than it may be.
    const quint32 silence = SilenceLimitMs(PrmData ? PrmData->Params.Period : 0);
    FTrevantCOM->SetWaitTime(qMin(Timings().LongReplyWaitMs, silence));
    FSinceFrame.start();
    return true;
}

bool TTrevantShtatThread::ReadShtatData(qint64 waitMs)
{
    // The next data frame in the stream, found as every frame is (a damaged frame or a false
    // start is passed over one byte at a time); what follows it stays for the next read.
    const quint32 kept = FTrevantCOM->WaitTime();
    if (waitMs >= 0)
        FTrevantCOM->SetWaitTime(quint32(waitMs));
    char frame[FrameSize];
    quint32 got = 0;
    const bool found = FTrevantCOM->ReadFrame(frame, FrameSize, got) == TTrevantCOM::TFrame::Found;
    FTrevantCOM->SetWaitTime(kept);
    if (!found)
        return false;
    std::memcpy(&DataCurrent, frame, FrameSize);
    FSinceFrame.start();
    // Stamped as it comes in: the report may be handled much later.
    const QDateTime arrived = devicelib::Now();
    if (Data) {
        for (int r = 0; r < 17; ++r)
            (*Data)[std::size_t(r)][std::size_t(FPos)] = DataCurrent.Payload.Data[r];
        ++FPos;
    }
    if (WriteToFile && FBinFile.isOpen())
        WriteBinRecord(reinterpret_cast<const char*>(&DataCurrent.Payload), PayloadSize);
    emit ShtatData(UserId, FPos - 1, arrived);
    return true;
}

} // namespace accuracy

#include "views/filedataviewertab.h"

#include "decoding/pdata.h"
#include "kernel/pbegset.h"
#include "kernel/pemulator.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"
#include "views/plotlinesets.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProgressDialog>

#include <limits>

FileDataViewerTab::FileDataViewerTab(PKernel* kernel, QWidget* parent)
    : TrevantPlot(parent)
    , m_kernel(kernel)
{
    const quint8* c = kernel->workingParam()->image.themeColor;
    setBackgroundColor(QColor(c[0], c[1], c[2], 255));
    setUpdateMode(2);
    setSinglePrecision(true);
    setXAxisTitle(tr("Time (s)"));
    setYAxisTitle(tr("Loaded data"));
    setLegendVisible(true);
    setLegendWidth(100);
}

void FileDataViewerTab::loadFile(const QString& path)
{
    clearLines();
    m_recordsRead = 0;
    m_recordTotal = 0;
    m_timeBase = 0;

    PParam* device = m_kernel->deviceParam();
    PParam* working = m_kernel->workingParam();
    PData* data = m_kernel->data();
    {
        // A run or replay owns the data model and the device set.
        QMutexLocker lock(data->mutex());
        if (data->current.running || m_kernel->emulator()->isRunning())
            return;
    }

    const QFileInfo info(path);
    const QString prm = QStringLiteral("%1/%2.prm").arg(info.absolutePath(), info.completeBaseName());
    // The image is checked whole first: a file that cannot be shown leaves the device set alone,
    // and a rate of 0 would make every record's time infinite.
    {
        PParam probe;
        if (!probe.loadPrm(prm, false) || probe.image.Params.Period == 0)
            return;
    }
    if (!device->loadPrm(prm, false))
        return;
    data->curParamChanged();
    device->image.ProgramType = working->image.ProgramType;
    {
        QMutexLocker lock(data->mutex());
        data->reset();
    }

    const QString suffix = info.suffix();
    if (suffix == QLatin1String("bin")) {
        addDataLines(data, device, working->image.ProgramType, device->image.OutputDataFormat);
        loadTrevantData(path);
    } else if (suffix == QLatin1String("dat")) {
        addAdcLines(working->image.ProgramType);
        loadAdcData(path);
    }

    data->terminate();
    squeezePoints();
    calculateExtremums();
    updatePlot();
}

namespace {

// The dialog's value, pending events (its own repaint and cancel button among them); true when
// the user has cancelled.
bool showProgress(QProgressDialog& dialog, int value)
{
    dialog.setValue(value);
    QCoreApplication::processEvents();
    return dialog.wasCanceled();
}

// Reads the whole records of `size` bytes that follow in `file`, a chunk of `step` records at a
// time: each chunk's records go to `each` under the data model's lock, then the dialog shows how
// many were read. Stops at the end of the file (a part of a record there is left) or when the
// user cancels.
template <typename Each>
void readRecords(QFile& file, int size, int step, PData* data, QProgressDialog& dialog, int* read, Each each)
{
    QByteArray chunk(qsizetype(size) * step, '\0');
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        const int records = got > 0 ? int(got / size) : 0;
        {
            QMutexLocker lock(data->mutex());
            for (int i = 0; i < records; ++i)
                each(chunk.constData() + qsizetype(i) * size);
        }
        *read += records;
        if (records == 0 || showProgress(dialog, *read) || got < chunk.size())
            return;
    }
}

} // namespace

void FileDataViewerTab::loadTrevantData(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    PData* data = m_kernel->data();
    PParam* device = m_kernel->deviceParam();
    int header = 0;
    {
        QMutexLocker lock(data->mutex());
        PBegset* begset = data->begset();
        if (!begset || !begset->read(&file))
            return;
        header = begset->recordSize();
    }
    m_recordsRead = 0;
    const qint64 bytes = file.size() - header;
    m_timeBase = device->image.Params.Period;

    QProgressDialog dialog(tr("Loading trevant data..."), tr("Abort"), 0, 0, this);
    dialog.setWindowModality(Qt::WindowModal);

    // Record size and decoder come from the data model's format table.
    const quint8 code = device->image.OutputDataFormat;
    const POutputFormat& format = outputFormat(code);
    const int recordSize = format.isFormat() ? format.binRecordSize : 0;
    if (recordSize <= 0 || !format.decoder || format.decoder.payloadSize != recordSize || m_timeBase <= 0)
        return;

    m_recordTotal = int(qBound<qint64>(0, bytes / recordSize, qint64(std::numeric_limits<int>::max())));
    dialog.setMaximum(m_recordTotal);
    device->image.recordDuration = (m_recordTotal + m_timeBase - 1) / m_timeBase;
    reservePoints(m_recordTotal);

    const uchar programType = m_kernel->workingParam()->image.ProgramType;
    const P_Data& current = data->current;
    readRecords(file, recordSize, ProgressStep, data, dialog, &m_recordsRead, [&](const char* record) {
        format.decoder.fn(*data, record);
        if (subFramesComplete(current.previousSubFrameMask))
            addDataPoints(plotRecordTime(current, m_timeBase), current, device, programType, code);
    });
}

void FileDataViewerTab::loadAdcData(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    PData* data = m_kernel->data();
    PParam* device = m_kernel->deviceParam();
    m_timeBase = device->image.Params.Period;
    m_recordsRead = 0;
    const PAdcDataRun& adc = adcDataRun();
    m_recordTotal = int(qMin<qint64>(file.size() / PAdcDataRun::DatRecordSize, qint64(std::numeric_limits<int>::max())));

    QProgressDialog dialog(tr("Loading adc data..."), tr("Abort"), 0, m_recordTotal, this);
    dialog.setWindowModality(Qt::WindowModal);
    if (m_timeBase <= 0 || !adc.decoder || adc.decoder.payloadSize != PAdcDataRun::DatRecordSize)
        return;
    device->image.recordDuration = (m_recordTotal + m_timeBase - 1) / m_timeBase;
    reservePoints(m_recordTotal);

    const uchar programType = m_kernel->workingParam()->image.ProgramType;
    const P_Data& current = data->current;
    readRecords(file, PAdcDataRun::DatRecordSize, ProgressStep, data, dialog, &m_recordsRead, [&](const char* record) {
        adc.decoder.fn(*data, record);
        if (subFramesComplete(current.previousSubFrameMask))
            addAdcPoints(plotRecordTime(current, m_timeBase), current, programType);
    });
}

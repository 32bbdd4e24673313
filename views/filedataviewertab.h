#pragma once
// FileDataViewerTab: the "Data viewer" page. It shows a recorded session file in one pass: the
// ".prm" beside it is loaded into the kernel's device parameter set, every record is decoded by
// the kernel's data model as a live record would be, and each record with a complete status
// word becomes one point on every line of its format's set, the record's time as X.
//
// Loading changes the kernel's shared state (the device set holds the file's image, the data
// model the last decoded record) until the next run, replay or parameter read.
//
// A day at 200 Hz is 17 million records: the lines keep the records' time once, in one column
// they share, and their values in chunks of floats where a float holds each value to half the
// unit its format records it in (plotpoints.h), some 76 bytes a record of 17 lines; the legend
// counts the values as decoded.

#include "views/trevantplot.h"

class PKernel;

class FileDataViewerTab : public TrevantPlot
{
    Q_OBJECT

public:
    // Records read at a time, between two looks at the progress dialog (value, events, cancel
    // button).
    static constexpr int ProgressStep = 4096;

    explicit FileDataViewerTab(PKernel* kernel, QWidget* parent = nullptr);

    // Shows the file in place of the one shown before. A file whose ".prm" is missing, is not
    // 3072 bytes or gives the rate 0 leaves the page empty; so does a data model that runs.
    void loadFile(const QString& path);

    int recordsRead() const { return m_recordsRead; }
    int recordTotal() const { return m_recordTotal; }
    int timeBase() const { return m_timeBase; }

private:
    void loadTrevantData(const QString& path);
    void loadAdcData(const QString& path);

    PKernel* m_kernel = nullptr;
    int m_recordsRead = 0;
    int m_recordTotal = 0;
    int m_timeBase = 0;
};

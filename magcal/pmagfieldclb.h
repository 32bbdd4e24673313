#pragma once
// The magnetic field calibration engine. The kernel owns it and is the kernel it drives: it
// starts and stops runs, loads parameters and writes to the debug log through it.

#include <QObject>
#include <QString>

class PKernel;

class PMagFieldClb : public QObject
{
    Q_OBJECT
public:
    // parent: the kernel, whose data model must exist already.
    explicit PMagFieldClb(QObject* parent);
    ~PMagFieldClb() override;

    PKernel* kernel() const { return m_kernel; }
    // The data model's recording base name when the engine was made, restored when a
    // calibration ends.
    QString savedBaseName() const { return m_savedBaseName; }

private:
    PKernel* m_kernel = nullptr;
    QString m_savedBaseName;
};

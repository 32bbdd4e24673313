#pragma once
// The run pages' word about the device's data: "No data from the device" while a run from the
// device has had no package for a while (the kernel's runSilence), and "Data from the device
// again" for a few seconds once packages come back. A label over the top middle of the widget it
// is made on, following that widget's size; hidden otherwise.

#include <QLabel>
#include <QTimer>

class DataNotice : public QLabel
{
    Q_OBJECT
public:
    static constexpr int AgainShownMs = 4000;

    explicit DataNotice(QWidget* parent);

    // What the device's data do now: silent (true) or flowing again (false).
    void setSilent(bool silent);
    // The run has ended: nothing is said.
    void clearNotice();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QTimer m_again;
};

#pragma once
// The run pages' word about the device's data: "No data from the device" while a run from the
// device has had no package for a while (the kernel's runSilence), and "Data from the device
// again" for a few seconds once packages come back. A label over the top middle of the widget it
// is made on (or of an area of it the page names), following that widget's size; hidden
// otherwise.

#include <QLabel>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <functional>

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
    // The part of the parent, for the parent's size and the word's, over whose top middle the
    // word stands (default: the whole parent).
    void setArea(std::function<QRect(const QSize& parent, const QSize& word)> area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QTimer m_again;
    std::function<QRect(const QSize&, const QSize&)> m_area;
};

#pragma once

// Two pop-up panels over the visualization tab that tell what the device's status word says:
// RunTrevantFailures the failure bits 0..6, RunTrevantWarnings the warning bits 8..14, the
// package reader's skips and the Seatex instability flag. Each polls the data model every
// 500 ms, switches its status-panel icon, pops up when its set of conditions changes and hides
// when clicked. The failures panel also reports a gyroscope or accelerometer failure.

#include <QLabel>
#include <QString>
#include <QTimer>

#include <array>

class FontScaler;
class PKernel;

class RunTrevantFailures : public QLabel
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 500;
    static constexpr int PanelWidth = 380;
    static constexpr int PanelHeight = 180;
    static constexpr int AnchorX = 65;
    static constexpr int BitCount = 7;

    RunTrevantFailures(PKernel* kernel, QWidget* parent);
    ~RunTrevantFailures() override;

    // Moves the panel so that its bottom edge lies on the parent's bottom edge.
    void placeOverlay();

    // The failure texts shown now, in row order (for tests and the paint).
    QStringList shownLines() const;
    // The text of failure bit 0..6.
    static QString bitText(int bit);

public slots:
    void parseFailures();
    void storeFailures();

signals:
    void enableFailuresIcon(bool enable);
    void keyFailureIsDetected(ushort usw);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* m_parent = nullptr;
    PKernel* m_kernel = nullptr;
    FontScaler* m_fonts = nullptr;
    std::array<bool, BitCount> m_stored{};
    std::array<bool, BitCount> m_current{};
    QColor m_shownTheme;   // the background at the last poll
    QTimer m_timer;
};

class RunTrevantWarnings : public QLabel
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 500;
    static constexpr int PanelWidth = 320;
    static constexpr int PanelHeight = 170;
    static constexpr int AnchorX = 37;
    // The Seatex message number with which the device says its data are unstable.
    static constexpr int UnstableMessage = 11;
    static constexpr int SeatexFormat = 34;

    RunTrevantWarnings(PKernel* kernel, QWidget* parent);
    ~RunTrevantWarnings() override;

    void placeOverlay();

    // The rows shown now as (y, text), in row order.
    QList<QPair<int, QString>> shownLines() const;

public slots:
    void parseWarnings();
    void storeWarnings();

signals:
    void enableWarningsIcon(bool enable);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Conditions
    {
        QString axes;
        bool magnetic = false;
        bool temperature = false;
        bool highVoltage = false;
        bool lowVoltage = false;
        QString skips;
        bool unstable = false;
        bool operator==(const Conditions&) const = default;
    };

    QWidget* m_parent = nullptr;
    PKernel* m_kernel = nullptr;
    FontScaler* m_fonts = nullptr;
    Conditions m_stored;
    Conditions m_current;
    QColor m_shownTheme;   // the background at the last poll
    QTimer m_timer;
};

#pragma once

// Twelve point sizes of "Arial" fitted once to pixel-height limits on the screen in use; the
// numeric panels, overlays and plots draw their texts in these sizes. One object for the whole
// program, a child of the main window.

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class PKernel;

class FontScaler : public QObject
{
    Q_OBJECT
public:
    static constexpr int Count = 12;
    // Nominal sizes (points) and the pixel height each must fit into, by position 1..12.
    static constexpr std::array<int, Count> NominalSizes = {10, 12, 14, 16, 18, 20, 26, 30, 34, 40, 46, 130};
    static constexpr std::array<int, Count> HeightLimits = {16, 18, 22, 24, 27, 32, 40, 45, 50, 60, 68, 192};

    // The pixel height of "Arial" at a point size.
    using Measure = std::function<int(int pointSize)>;

    // The program's one scaler: the first call creates it as a child of `parent`, keeps the
    // kernel (may be null) and fits the sizes; later calls return it and ignore their arguments.
    static FontScaler* instance(QObject* parent = nullptr, PKernel* kernel = nullptr);

    // A scaler of its own, fitted with `measure` (for tests; the program uses instance()).
    FontScaler(QObject* parent, PKernel* kernel, const Measure& measure);
    ~FontScaler() override;

    // The fitted size at position 1..12 (0 outside).
    int size(int position) const;
    // The fitted size of the nominal size `points` (the nominal size itself when none has it).
    int sizeOfNominal(int points) const;
    PKernel* kernel() const { return m_kernel; }

    // The first of n, n - 2, n - 4, ... whose height is at most `limit`; it never goes below
    // 1 point: when no smaller size of that sequence fits, the smallest one tried is taken.
    static int fit(int nominal, int limit, const Measure& measure);
    // QFontMetrics::height of "Arial" at the point size, default weight, not italic.
    static int arialHeight(int pointSize);

private:
    PKernel* m_kernel = nullptr;
    std::array<int, Count> m_sizes = NominalSizes;
    static QPointer<FontScaler> s_instance;
};

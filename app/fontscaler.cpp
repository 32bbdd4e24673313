/*
 * Fits the sizes once, at construction, by trying smaller fonts until the measured height is
 * within the limit; lookups then read the stored results.
 */
#include "app/fontscaler.h"

#include <QFont>
#include <QFontMetrics>

QPointer<FontScaler> FontScaler::s_instance;

FontScaler* FontScaler::instance(QObject* parent, PKernel* kernel)
{
    // The pointer clears itself when the parent deletes the scaler, so a later call makes a new
    // one.
    if (!s_instance)
        s_instance = new FontScaler(parent, kernel, &FontScaler::arialHeight);
    return s_instance;
}

FontScaler::FontScaler(QObject* parent, PKernel* kernel, const Measure& measure)
    : QObject(parent), m_kernel(kernel)
{
    for (int i = 0; i < Count; ++i)
        m_sizes[size_t(i)] = fit(NominalSizes[size_t(i)], HeightLimits[size_t(i)], measure);
}

FontScaler::~FontScaler() = default;

int FontScaler::size(int position) const
{
    if (position < 1 || position > Count)
        return 0;
    return m_sizes[size_t(position - 1)];
}

int FontScaler::sizeOfNominal(int points) const
{
    for (int i = 0; i < Count; ++i)
        if (NominalSizes[size_t(i)] == points)
            return m_sizes[size_t(i)];
    return points;
}

int FontScaler::fit(int nominal, int limit, const Measure& measure)
{
    int n = nominal;
    // With nominal 10, limit 16 and heights of 19 at 10 and 15 at 8, the result is 8. An even
    // start can go down to 2, an odd one to 1.
    while (measure(n) > limit && n - 2 >= 1)
        n -= 2;
    return n;
}

int FontScaler::arialHeight(int pointSize)
{
    QFont font(QStringLiteral("Arial"), pointSize);
    return QFontMetrics(font).height();
}

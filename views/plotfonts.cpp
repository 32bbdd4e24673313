#include "views/plotfonts.h"

#include <QFontMetrics>

#include <array>
#include <mutex>

namespace {

struct FontStep
{
    int nominal;
    int pixelLimit;
};

constexpr std::array<FontStep, 12> kSteps{{
    {10, 16}, {12, 18}, {14, 22}, {16, 24}, {18, 27}, {20, 32},
    {26, 40}, {30, 45}, {34, 50}, {40, 60}, {46, 68}, {130, 192},
}};

int fitSize(const FontStep& step)
{
    int n = step.nominal;
    for (; n > 1; n -= 2) {
        QFont f(QStringLiteral("Arial"));
        f.setPointSize(n);
        if (QFontMetrics(f).height() <= step.pixelLimit)
            break;
    }
    return qMax(n, 1);
}

} // namespace

int plotFontSize(int position)
{
    static std::array<int, 12> sizes{};
    static std::once_flag fitted;
    std::call_once(fitted, [] {
        for (size_t i = 0; i < kSteps.size(); ++i)
            sizes[i] = fitSize(kSteps[i]);
    });
    const int i = qBound(1, position, 12) - 1;
    return sizes[size_t(i)];
}

QFont plotFont(int position, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(plotFontSize(position));
    if (bold)
        f.setWeight(QFont::Bold);
    return f;
}

/*
 * Wraps a Fusion style, which the proxy base takes ownership of, and answers one metric itself,
 * passing the others on.
 */
#include "app/mainstyle.h"

#include <QStyleFactory>

MainStyle::MainStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int MainStyle::pixelMetric(QStyle::PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return 22;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

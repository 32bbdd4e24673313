#pragma once

// The program's widget style: Fusion with a small icon size of 22 pixels.

#include <QProxyStyle>

class MainStyle : public QProxyStyle
{
    Q_OBJECT
public:
    MainStyle();
    int pixelMetric(QStyle::PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

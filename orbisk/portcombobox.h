#pragma once

#include <QComboBox>

// The port list: says when its list is about to open, by mouse or by keyboard (F4, Alt+Down,
// Space), so that it can be filled with the ports present at that moment.
class PortComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;

signals:
    void listAboutToOpen();
};

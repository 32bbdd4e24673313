/*
 * Signals first, so directly connected slots can refill the list before it shows.
 */
#include "orbisk/portcombobox.h"

void PortComboBox::showPopup()
{
    emit listAboutToOpen();
    QComboBox::showPopup();
}

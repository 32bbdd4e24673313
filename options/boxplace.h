#pragma once

// Where a box of an option dialog stands, as a person sees it: the name the form gives it and the
// page that holds it.

#include <QString>

class QWidget;

namespace boxplace {

// The box as the form names it: the label in front of it (its buddy, the label to its left in its
// row or before it in its row of boxes, the label above the row that holds it), the row and column
// headers of a table of boxes, or the box's row and column in a group of boxes without labels
// ("Scale factors, N_c › row 1, column 2"). Where the same name stands for another typed box of the
// dialog, the titles of the groups and pages around it come first, as many as tell the two apart
// ("Gyros › Nominal temperatures › column 2"). The object name where the form gives nothing.
QString name(const QWidget *box);

// Brings every page that holds `box` to the front and puts the focus in it, its text selected.
void bringForward(QWidget *box);

} // namespace boxplace

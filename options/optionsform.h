#pragma once

// Small builders the option dialogs' forms share: named spin boxes, label rows, the OK and Cancel
// box, and grids of spin boxes for the elements of a vector or matrix field.

#include <QString>

class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace optionsform {

QSpinBox *spinBox(QWidget *parent, const char *name);
QDoubleSpinBox *doubleSpinBox(QWidget *parent, const char *name);
// A label named `labelName` in column `column` of `row`, aligned right and vertically centred,
// with `widget` in the next column. Returns the label (its text is set later, translated).
QLabel *addRow(QGridLayout *grid, int row, const char *labelName, QWidget *widget, int column = 0);
// The horizontal OK and Cancel box whose accepted() and rejected() end the dialog.
QDialogButtonBox *okCancel(QDialog *dialog);
// A group box named `name` holding decimal spin boxes <stem>_<r><c> in a rows x cols grid (or,
// with cols 0, <stem>_<i> in one column of `rows`).
QGroupBox *spinGroup(QWidget *parent, const char *name, const char *stem, int rows, int cols);
// A label named `name`.
QLabel *label(QWidget *parent, const char *name);

} // namespace optionsform

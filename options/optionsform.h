#pragma once

// Small builders the option dialogs' forms share: named spin boxes (typed whole, see
// TypedSpinBox), label rows, the OK and Cancel box, and grids of spin boxes for the elements of a
// vector or matrix field.

#include <QString>
#include <QVariant>
#include <QStyleOptionComboBox>

class QComboBox;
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
// Lets the layouts of `dialog` take in the widgets hidden and the pages removed since it was built,
// so that it opens at the smallest size of what it shows.
void settleLayouts(QDialog *dialog);
// Widens each combo box below `root` to its widest item. A combo box works out its minimum width
// once, from the items it holds then, and keeps it: lists filled or refilled afterwards need this.
void fitCombosToItems(QWidget *root);
void fitComboToItems(QComboBox *combo);
// The style option a combo box draws itself with (its own initStyleOption is protected).
QStyleOptionComboBox comboStyleOption(const QComboBox *combo);
// A label named `name`.
QLabel *label(QWidget *parent, const char *name);

// A stored value that a list has no item for is shown as itself: one extra last item naming it
// (`text`), which holds the value to store back. Any such item shown before is removed first.
void selectStoredValueItem(QComboBox *combo, qint64 value, const QString &text);
// Removes the extra item of a stored value, if there is one.
void removeStoredValueItem(QComboBox *combo);
// Whether the current item is the extra item of a stored value; its value in `value`.
bool storedValueItem(const QComboBox *combo, qint64 *value = nullptr);

// Whether a person can see `widget` in `top` (its dialog): neither it nor a widget holding it is
// hidden, and no page holding it was removed from its tabs (a page behind another tab counts as
// seen: one click brings it up).
bool shownToUser(const QWidget *widget, const QWidget *top);
// What an editing widget shows, as one comparable value: a spin box's value (with its mark, see
// RangeMark), a list's text and the value of its extra item, a button's or checkable group's check
// state, a line's text, a date or time; an invalid value for any other widget.
QVariant shownState(const QWidget *widget);

// Text of a fixed-width character field: its bytes up to the first zero byte.
QString fixedText(const char *bytes, int width);
// Stores a text into a fixed-width field, zero-padded; the text the field shows keeps the field's
// bytes, those after its first zero byte included.
void setFixedText(char *bytes, int width, const QString &text);

} // namespace optionsform

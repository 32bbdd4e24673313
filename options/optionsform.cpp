/*
 * Builds the named widgets of option forms, sizes their layouts and lists, and reads back what a
 * form shows as values that can be compared. The functions keep no state of their own; what must
 * last sits in the widgets. A combo box carries an unlisted stored value in the data of one extra
 * item, which the functions that select, remove and read it share and which the state comparison
 * also looks at. Lists have to be filled before they are fitted, since the width comes from the
 * items present at that moment.
 */
#include "options/optionsform.h"

#include "options/rangemark.h"
#include "options/typedspinbox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>

#include <cstring>

namespace optionsform {

QSpinBox *spinBox(QWidget *parent, const char *name)
{
    // The parent owns the box, so callers hold a plain pointer and never delete it.
    auto *w = new TypedSpinBox(parent);
    w->setObjectName(QLatin1StringView(name));
    return w;
}

QDoubleSpinBox *doubleSpinBox(QWidget *parent, const char *name)
{
    auto *w = new TypedDoubleSpinBox(parent);
    w->setObjectName(QLatin1StringView(name));
    return w;
}

QLabel *label(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1StringView(name));
    return l;
}

QLabel *addRow(QGridLayout *grid, int row, const char *labelName, QWidget *widget, int column)
{
    // The label takes the parent of `widget`, so the widget must already have been created inside
    // the form.
    QLabel *l = label(widget->parentWidget(), labelName);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, row, column);
    grid->addWidget(widget, row, column + 1);
    return l;
}

QDialogButtonBox *okCancel(QDialog *dialog)
{
    auto *box = new QDialogButtonBox(dialog);
    box->setObjectName(QStringLiteral("buttonBox"));
    box->setOrientation(Qt::Horizontal);
    box->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    // `accept` and `reject` are virtual, so a dialog that overrides one, as OptionsDevices does
    // with `accept`, gets its own version called. Placing the box in a layout is left to the
    // caller.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

void settleLayouts(QDialog *dialog)
{
    // A widget hidden before its window is shown leaves the size caches of the nested layouts
    // holding it as they were: clear them all.
    const QList<QLayout *> layouts = dialog->findChildren<QLayout *>();
    for (QLayout *l : layouts)
        l->invalidate();
    const QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
    for (QWidget *w : widgets)
        w->updateGeometry();
    // A size of zero is raised to the minimum the layout allows, which is why the caches are
    // cleared first.
    dialog->resize(0, 0);
}

void fitComboToItems(QComboBox *combo)
{
    const QFontMetrics metrics = combo->fontMetrics();
    int text = 0;
    for (int i = 0; i < combo->count(); ++i)
        text = qMax(text, metrics.horizontalAdvance(combo->itemText(i)));
    // What the style puts around the text (frame, margins, arrow), measured on a wide box; the
    // label is drawn one pixel in from each side of the edit field.
    QStyleOptionComboBox option = comboStyleOption(combo);
    // Only the difference between this width and the edit field's is used, so the number just has
    // to be far wider than the decoration.
    constexpr int wide = 1000;
    option.rect = QRect(0, 0, wide, qMax(combo->height(), 1));
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // With an edit field of 970 out of 1000 and a widest text of 80, this gives 80 + 2 + 30 = 112
    // pixels.
    const int needed = text + 2 + (wide - field.width());
    // The minimum only grows: removing a long item later leaves the box wide.
    if (combo->minimumWidth() < needed)
        combo->setMinimumWidth(needed);
}

QStyleOptionComboBox comboStyleOption(const QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.iconSize = combo->iconSize();
    option.subControls = QStyle::SC_All;
    option.currentText = combo->currentText();
    return option;
}

void fitCombosToItems(QWidget *root)
{
    const QList<QComboBox *> combos = root->findChildren<QComboBox *>();
    for (QComboBox *c : combos)
        fitComboToItems(c);
}

namespace {
// The role of the value an extra item stands for; the form's own items hold nothing there.
constexpr int kStoredValueRole = Qt::UserRole + 48;
} // namespace

void removeStoredValueItem(QComboBox *combo)
{
    // Runs from the end so that a removal doesn't shift the indexes still to be visited. The mark
    // is that the data is valid, not its value, so a stored 0 counts too.
    for (int i = combo->count() - 1; i >= 0; --i)
        if (combo->itemData(i, kStoredValueRole).isValid())
            combo->removeItem(i);
}

void selectStoredValueItem(QComboBox *combo, qint64 value, const QString &text)
{
    removeStoredValueItem(combo);
    combo->addItem(text);
    // `addItem` would put its data under Qt::UserRole, so the value is set separately under the
    // role the other functions look for.
    combo->setItemData(combo->count() - 1, value, kStoredValueRole);
    combo->setCurrentIndex(combo->count() - 1);
    fitComboToItems(combo);
}

bool storedValueItem(const QComboBox *combo, qint64 *value)
{
    const QVariant v = combo->currentIndex() < 0 ? QVariant() : combo->itemData(combo->currentIndex(), kStoredValueRole);
    if (!v.isValid())
        return false;
    // `value` is written only on success; after a false result it holds what the caller put there.
    if (value)
        *value = v.toLongLong();
    return true;
}

QGroupBox *spinGroup(QWidget *parent, const char *name, const char *stem, int rows, int cols)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QLatin1StringView(name));
    auto *grid = new QGridLayout(box);
    const QString base = QLatin1StringView(stem) + QLatin1Char('_');
    if (cols == 0) {
        for (int i = 0; i < rows; ++i) {
            auto *w = new TypedDoubleSpinBox(box);
            w->setObjectName(base + QString::number(i));
            grid->addWidget(w, i, 0);
        }
    } else {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                auto *w = new TypedDoubleSpinBox(box);
                // With stem `m`, row 1 and column 2 give `m_12`. Nothing separates the two
                // numbers, so names are sure to differ only while both stay below 10.
                w->setObjectName(base + QString::number(r) + QString::number(c));
                grid->addWidget(w, r, c);
            }
        }
    }
    return box;
}

bool shownToUser(const QWidget *widget, const QWidget *top)
{
    for (const QWidget *w = widget; w && w != top; w = w->parentWidget()) {
        // The pages of a tab widget lie in its stack; those behind the front one are hidden.
        if (const auto *stack = qobject_cast<const QStackedWidget *>(w->parentWidget())) {
            // A page taken out of the tabs keeps the stack as its parent but has no index in it
            // any more.
            if (stack->indexOf(const_cast<QWidget *>(w)) < 0)
                return false;
            continue;
        }
        // `isHidden` rather than `isVisible`, because the latter is false for everything until the
        // dialog itself is shown.
        if (w->isHidden())
            return false;
    }
    return true;
}

namespace {
// A box's value with its mark, if it has one: a mark shown again is the same state, a mark ended
// another one whatever the box shows.
QVariant withMark(const QWidget *box, const QVariant &value)
{
    const RangeMark *mark = RangeMark::of(box);
    if (!mark)
        return value;
    // A marked box gives a list and an unmarked one the bare value, so the two compare unequal
    // even when the number is the same.
    const RangeMark::Look &look = mark->look();
    return QVariantList{value, int(look.kind), look.text, look.stored, look.beyond};
}
} // namespace

QVariant shownState(const QWidget *widget)
{
    if (const auto *s = qobject_cast<const QSpinBox *>(widget))
        return withMark(widget, s->value());
    if (const auto *d = qobject_cast<const QDoubleSpinBox *>(widget))
        return withMark(widget, d->value());
    if (const auto *t = qobject_cast<const QDateTimeEdit *>(widget))
        return withMark(widget, t->dateTime());
    if (const auto *c = qobject_cast<const QComboBox *>(widget)) {
        // By text, not index: a list refilled around the same choice (the ports present) shows
        // the same thing.
        qint64 kept = 0;
        const bool extra = storedValueItem(c, &kept);
        return QVariantList{c->currentText(), extra ? QVariant(kept) : QVariant()};
    }
    if (const auto *g = qobject_cast<const QGroupBox *>(widget))
        return g->isCheckable() ? QVariant(g->isChecked()) : QVariant();
    if (const auto *b = qobject_cast<const QAbstractButton *>(widget))
        return b->isCheckable() ? QVariant(b->isChecked()) : QVariant();
    if (const auto *e = qobject_cast<const QLineEdit *>(widget))
        return e->text();
    return {};
}

QString fixedText(const char *bytes, int width)
{
    // A text filling the whole field has no zero byte; the search and the copy then stop at
    // `width`.
    const void *zero = std::memchr(bytes, 0, size_t(width));
    return QString::fromLatin1(bytes, zero ? int(static_cast<const char *>(zero) - bytes) : width);
}

void setFixedText(char *bytes, int width, const QString &text)
{
    // Must come before the clearing below: a field holding `AB`, a zero and a leftover byte stays
    // untouched when `AB` is stored again.
    if (text == fixedText(bytes, width))
        return;
    // Cut to the field without room for a terminator: `ABCDE` in a width of 4 is stored as `ABCD`,
    // which `fixedText` reads back whole.
    const QByteArray latin = text.toLatin1().left(width);
    std::memset(bytes, 0, size_t(width));
    std::memcpy(bytes, latin.constData(), size_t(latin.size()));
}

} // namespace optionsform

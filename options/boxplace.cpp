#include "options/boxplace.h"

#include "options/optionsform.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

const char *const kContext = "BoxPlace";

QString tr(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

// Between a page or group and what it holds.
const QString kStep = QStringLiteral(" \u203A ");

// A caption as a person reads it: no markup, no mnemonic's ampersand, no colon at its end.
QString plain(QString text)
{
    if (Qt::mightBeRichText(text))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    text.replace(QLatin1String("&&"), QString(QChar(0x1)));
    text.remove(u'&');
    text.replace(QChar(0x1), u'&');
    text = text.simplified();
    while (text.endsWith(u':'))
        text.chop(1);
    return text.trimmed();
}

bool isBox(const QWidget *w)
{
    return qobject_cast<const QAbstractSpinBox *>(w) != nullptr;
}

QString labelText(const QWidget *w)
{
    const auto *l = qobject_cast<const QLabel *>(w);
    return l ? plain(l->text()) : QString();
}

// The box's own name: its label, or its place among boxes without one.
struct Own
{
    QStringList parts;
    bool placeOnly = false; // a row or column alone
};

// The layouts from the box's parent's own down to the one that holds the box, with the index of
// the item that holds it in each.
struct Cell
{
    QLayout *layout;
    int index;
};

bool pathTo(QLayout *layout, const QWidget *box, QList<Cell> &path)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == box) {
            path.prepend({layout, i});
            return true;
        }
        if (QLayout *inner = item->layout(); inner && pathTo(inner, box, path)) {
            path.prepend({layout, i});
            return true;
        }
    }
    return false;
}

QWidget *widgetAt(const QLayoutItem *item)
{
    return item ? item->widget() : nullptr;
}

// 1-based rank of `value` among the sorted distinct `values`.
int rank(QList<int> values, int value)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return int(values.indexOf(value)) + 1;
}

QString rowText(int row)
{
    return tr("row %1").arg(row);
}

QString columnText(int column)
{
    return tr("column %1").arg(column);
}

// The places of boxes among the boxes of a layout: their ranks by row and by column, 1-based.
QString placeText(const QList<int> &rows, const QList<int> &columns, int row, int column)
{
    const bool manyRows = QSet<int>(rows.cbegin(), rows.cend()).size() > 1;
    const bool manyColumns = QSet<int>(columns.cbegin(), columns.cend()).size() > 1;
    if (manyRows && manyColumns)
        return tr("row %1, column %2").arg(rank(rows, row)).arg(rank(columns, column));
    if (manyRows)
        return rowText(rank(rows, row));
    if (manyColumns)
        return columnText(rank(columns, column));
    return {};
}

// The place of the box at (row, column) among the boxes of a grid.
QString gridPlace(const QGridLayout *grid, int row, int column)
{
    QList<int> rows, columns;
    for (int i = 0; i < grid->count(); ++i) {
        if (!isBox(widgetAt(grid->itemAt(i))))
            continue;
        int r, c, rs, cs;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        rows << r;
        columns << c;
    }
    return placeText(rows, columns, row, column);
}

// The box's own name in a grid: the label to its left in its row (past other boxes of the row,
// which it then names too), with the label above its column and its column among those boxes where
// one label stands in front of several (a table); its row and column among the boxes of the grid
// where there is no label.
Own inGrid(QGridLayout *grid, int index)
{
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    const auto columnOf = [grid](const QWidget *w) {
        int r, c, rs, cs;
        grid->getItemPosition(grid->indexOf(const_cast<QWidget *>(w)), &r, &c, &rs, &cs);
        return c;
    };
    QString label;
    int labelColumn = -1;
    for (int c = column - 1; c >= 0 && labelColumn < 0; --c) {
        const QWidget *w = widgetAt(grid->itemAtPosition(row, c));
        if (!w || isBox(w))
            continue;
        if (!qobject_cast<const QLabel *>(w))
            break; // the label there is that widget's
        label = labelText(w);
        labelColumn = c;
    }
    // The boxes of the row that the label stands in front of (up to the next label), or all of
    // them without a label.
    QList<int> named;
    for (int c = labelColumn + 1; c < grid->columnCount(); ++c) {
        const QWidget *w = widgetAt(grid->itemAtPosition(row, c));
        if (labelColumn >= 0 && qobject_cast<const QLabel *>(w))
            break;
        if (isBox(w) && !named.contains(columnOf(w)))
            named << columnOf(w);
    }
    const QString place = gridPlace(grid, row, column);
    const bool inTable = named.size() > 1;
    // The label above the column, and whether it stands above other boxes of the row too.
    QString header;
    bool headerOverSeveral = false;
    if (inTable || label.isEmpty()) {
        for (int r = row - 1; r >= 0 && header.isEmpty(); --r) {
            const QWidget *w = widgetAt(grid->itemAtPosition(r, column));
            if (!w || isBox(w))
                continue;
            if (!qobject_cast<const QLabel *>(w))
                break;
            header = labelText(w);
            int hr, hc, hrs, hcs;
            grid->getItemPosition(grid->indexOf(const_cast<QWidget *>(w)), &hr, &hc, &hrs, &hcs);
            headerOverSeveral = std::count_if(named.cbegin(), named.cend(), [&](int c) { return c >= hc && c < hc + hcs; }) > 1;
        }
    }
    Own own;
    if (!label.isEmpty())
        own.parts << label;
    if (!header.isEmpty())
        own.parts << header;
    if (!own.parts.isEmpty() && inTable && (header.isEmpty() || headerOverSeveral))
        own.parts << columnText(rank(named, column));
    if (own.parts.isEmpty() && !place.isEmpty()) {
        own.placeOnly = true;
        own.parts << place;
    }
    return own;
}

// The box's own name in a row or column of widgets: the label before it (past buttons beside it
// and past other boxes, which that label then names with it), or its place among the boxes there.
Own inLine(QBoxLayout *line, int index)
{
    const bool across = line->direction() == QBoxLayout::LeftToRight || line->direction() == QBoxLayout::RightToLeft;
    const auto placeAmong = [&](const QList<int> &boxes) {
        const int place = rank(boxes, index);
        return across ? columnText(place) : rowText(place);
    };
    int at = -1;
    for (int i = index - 1; i >= 0 && at < 0; --i) {
        const QWidget *w = widgetAt(line->itemAt(i));
        if (!w || isBox(w) || qobject_cast<const QAbstractButton *>(w))
            continue;
        if (!qobject_cast<const QLabel *>(w) || labelText(w).isEmpty())
            break;
        at = i;
    }
    if (at >= 0) {
        // The boxes the label stands in front of: up to the next label.
        QList<int> boxes;
        for (int i = at + 1; i < line->count(); ++i) {
            const QWidget *w = widgetAt(line->itemAt(i));
            if (qobject_cast<const QLabel *>(w))
                break;
            if (isBox(w))
                boxes << i;
        }
        const QString label = labelText(widgetAt(line->itemAt(at)));
        if (boxes.size() > 1)
            return {{label, placeAmong(boxes)}, false};
        return {{label}, false};
    }
    QList<int> boxes;
    for (int i = 0; i < line->count(); ++i)
        if (isBox(widgetAt(line->itemAt(i))))
            boxes << i;
    if (boxes.size() < 2)
        return {};
    return {{placeAmong(boxes)}, true};
}

Own inCell(const Cell &cell)
{
    if (auto *form = qobject_cast<QFormLayout *>(cell.layout)) {
        int row;
        QFormLayout::ItemRole role;
        form->getItemPosition(cell.index, &row, &role);
        const QString label = role == QFormLayout::FieldRole ? labelText(widgetAt(form->itemAt(row, QFormLayout::LabelRole)))
                                                             : QString();
        return label.isEmpty() ? Own{} : Own{{label}, false};
    }
    if (auto *grid = qobject_cast<QGridLayout *>(cell.layout))
        return inGrid(grid, cell.index);
    if (auto *line = qobject_cast<QBoxLayout *>(cell.layout))
        return inLine(line, cell.index);
    return {};
}

// A widget that gives what it holds a caption of its own: a group, a page, the window.
bool captions(const QWidget *w)
{
    return w->isWindow() || qobject_cast<const QGroupBox *>(w) || qobject_cast<const QStackedWidget *>(w->parentWidget());
}

// The box's own name: from the innermost layout that holds it outward, through the widgets that
// merely hold it, up to the group or page it stands in. A row or column found on the way is kept
// for want of a label, and joins the label found further out.
Own ownName(const QWidget *box)
{
    Own place;
    for (const QWidget *w = box;; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        QList<Cell> path;
        if (!parent || !parent->layout() || !pathTo(parent->layout(), w, path))
            break;
        if (w == box) {
            // A label that names the box itself.
            for (const QLabel *l : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
                if (l->buddy() == box && !labelText(l).isEmpty())
                    return {{labelText(l)}, false};
        }
        for (qsizetype k = path.size() - 1; k >= 0; --k) {
            Own own = inCell(path.at(k));
            if (!own.parts.isEmpty() && !own.placeOnly) {
                own.parts += place.parts;
                return own;
            }
            if (own.placeOnly && place.parts.isEmpty())
                place = own;
        }
        if (captions(parent))
            break;
    }
    return place;
}

// The box's place among the boxes of the layout that holds it ("row 2, column 1").
QString innermostPlace(const QWidget *box)
{
    const QWidget *parent = box->parentWidget();
    QList<Cell> path;
    if (!parent || !parent->layout() || !pathTo(parent->layout(), box, path))
        return {};
    const Cell &cell = path.last();
    if (auto *grid = qobject_cast<QGridLayout *>(cell.layout)) {
        int r, c, rs, cs;
        grid->getItemPosition(cell.index, &r, &c, &rs, &cs);
        return gridPlace(grid, r, c);
    }
    return {};
}

// The titles of the groups and pages around the box, the innermost first.
QStringList around(const QWidget *box)
{
    QStringList out;
    for (const QWidget *w = box; w && !w->isWindow(); w = w->parentWidget()) {
        if (w != box)
            if (const auto *group = qobject_cast<const QGroupBox *>(w))
                if (const QString title = plain(group->title()); !title.isEmpty())
                    out << title;
        if (const auto *stack = qobject_cast<const QStackedWidget *>(w->parentWidget()))
            if (const auto *tabs = qobject_cast<const QTabWidget *>(stack->parentWidget()))
                if (const int i = tabs->indexOf(const_cast<QWidget *>(w)); i >= 0)
                    if (const QString title = plain(tabs->tabText(i)); !title.isEmpty())
                        out << title;
    }
    return out;
}

struct Named
{
    Own own;
    QStringList around;
    QString place; // among the boxes of its grid

    // The name with the `depth` innermost titles around it.
    QString at(qsizetype depth) const
    {
        QStringList parts = own.parts;
        for (qsizetype i = 0; i < std::min(depth, around.size()); ++i)
            parts.prepend(around.at(i));
        return parts.join(kStep);
    }
};

Named named(const QWidget *box)
{
    return {ownName(box), around(box), innermostPlace(box)};
}

} // namespace

namespace boxplace {

QString name(const QWidget *box)
{
    const Named n = named(box);
    if (n.own.parts.isEmpty() && n.around.isEmpty())
        return box->objectName();
    // The other boxes a person may type into.
    QList<Named> others;
    const QWidget *top = box->window();
    for (const QAbstractSpinBox *o : top->findChildren<QAbstractSpinBox *>())
        if (o != box && optionsform::shownToUser(o, top))
            others << named(o);
    const auto unique = [&](qsizetype depth) {
        const QString mine = n.at(depth);
        return std::none_of(others.cbegin(), others.cend(), [&](const Named &o) { return o.at(depth) == mine; });
    };
    qsizetype depth = n.own.parts.isEmpty() || n.own.placeOnly ? 1 : 0;
    while (depth < n.around.size() && !unique(depth))
        ++depth;
    // Still named alike (rows of one table that read the same): the row and column among the
    // boxes there.
    if (!unique(depth) && !n.place.isEmpty() && !n.own.parts.contains(n.place))
        return n.at(depth) + kStep + n.place;
    return n.at(depth);
}

void bringForward(QWidget *box)
{
    for (QWidget *w = box; w && !w->isWindow(); w = w->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
        if (!stack)
            continue;
        if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget())) {
            if (tabs->indexOf(w) >= 0)
                tabs->setCurrentWidget(w);
        } else if (stack->indexOf(w) >= 0) {
            stack->setCurrentWidget(w);
        }
    }
    if (box->isVisible() && box->isEnabled()) {
        box->setFocus(Qt::OtherFocusReason);
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(box))
            spin->selectAll();
    }
}

} // namespace boxplace

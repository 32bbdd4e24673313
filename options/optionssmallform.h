#pragma once

// Rows of the small algorithm dialogs: a label on the left (right-aligned, vertically centred)
// and one widget spanning the two value columns, or two widgets side by side.

#include "options/optionstexts.h"

#include <QGridLayout>
#include <QLabel>

namespace optionssmall {

// Adds `label` (object name `labelName`, caption `text`) in column 0 of `row`, then `first`
// across columns 1 and 2, or `first` in column 1 and `second` in column 2.
inline QLabel *addRow(QGridLayout *grid, OptionsTexts &texts, int row, const char *labelName, const char *text,
                      QWidget *first, QWidget *second = nullptr)
{
    auto *label = new QLabel(first->parentWidget());
    label->setObjectName(QLatin1StringView(labelName));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    texts.add(label, text);
    grid->addWidget(label, row, 0);
    if (second) {
        grid->addWidget(first, row, 1);
        grid->addWidget(second, row, 2);
    } else {
        grid->addWidget(first, row, 1, 1, 2);
    }
    return label;
}

} // namespace optionssmall

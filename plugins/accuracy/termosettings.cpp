/*
 * Builds a small dialog of three labelled edits, prefilled with +27, -30 and +50, and a default OK
 * button that accepts it. The label texts are fetched by number from the dialog's own TMUI. What
 * is typed is neither checked nor copied here; it stays in the edits, which are reachable by name
 * or by point through MasTempSet.
 */
#include "plugins/accuracy/termosettings.h"

#include "plugins/devicelib/mui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace accuracy {

TFTermoSettings::TFTermoSettings(QWidget* owner) : QDialog(owner), FMUI(std::make_unique<devicelib::TMUI>())
{
    setObjectName(QStringLiteral("FTermoSettings"));
    setWindowTitle(FMUI->text(285));

    auto* grid = new QGridLayout;
    const QString degrees = QStringLiteral(", \u00B0C");
    // Creates one label and edit pair and stores both through the pointers to the members, so a
    // row must be built before its member is used.
    auto row = [&](int r, const char* labelName, int text, const char* editName, const char* value, QLabel** label,
                   QLineEdit** edit) {
        *label = new QLabel(FMUI->text(text) + degrees);
        (*label)->setObjectName(QLatin1String(labelName));
        *edit = new QLineEdit(QLatin1String(value));
        (*edit)->setObjectName(QLatin1String(editName));
        (*edit)->setMaxLength(10);
        grid->addWidget(*label, r, 0);
        grid->addWidget(*edit, r, 1);
    };
    row(0, "Label1", 286, "TempSetName01", "+27", &Label1, &TempSetName01);
    row(1, "Label2", 287, "TempSetName02", "-30", &Label2, &TempSetName02);
    row(2, "Label3", 288, "TempSetName03", "+50", &Label3, &TempSetName03);
    // Copies the pointers, so it has to follow the three rows; points 1 and 4 share one edit and
    // therefore always one text.
    MasTempSet = {TempSetName01, TempSetName02, TempSetName03, TempSetName01};

    TempSetOK = new QPushButton(FMUI->text(68));
    TempSetOK->setObjectName(QStringLiteral("TempSetOK"));
    TempSetOK->setDefault(true);
    connect(TempSetOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(TempSetOK);

    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(buttons);
}

TFTermoSettings::~TFTermoSettings() = default;

} // namespace accuracy

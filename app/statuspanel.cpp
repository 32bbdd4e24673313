/*
 * Lays out three icons, a status text and a progress bar in one row and offers small setters that
 * act on them. The form creates the widgets; the constructor then puts them in the idle state
 * through the same setters that callers use later. An icon's visibility and its enabled look are
 * separate states. Mouse presses are handled by the panel as a whole, which works out from the x
 * position which icon was hit and emits the matching signal.
 */
#include "app/statuspanel.h"

#include "app/kalveroresources.h"
#include "app/mainwindow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QSpacerItem>

#include <cmath>

namespace {

constexpr int IconSize = 18;

QLabel* iconLabel(QWidget* parent, const char* name, const QString& resource)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Scaling keeps the aspect ratio, so a picture that is not square fills less than 18 x 18 and
    // is centred in the label.
    label->setPixmap(QPixmap(resource).scaled(IconSize, IconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The 4 extra pixels of width leave a gap between icons and also count as part of the icon
    // when mousePressEvent tests a press.
    label->setFixedSize(IconSize + 4, IconSize);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

void StatusPanel::Form::setupUi(QWidget* panel)
{
    // Comes before the icons are made, since their pixmaps are loaded from ":/" resource paths and
    // would be empty if the resources were not registered yet.
    kalveroInitResources();
    panel->setObjectName(QStringLiteral("StatusPanel"));
    panel->resize(381, 22);
    StatusPanelHBoxLayout = new QHBoxLayout(panel);
    StatusPanelHBoxLayout->setObjectName(QStringLiteral("StatusPanelHBoxLayout"));
    StatusPanelHBoxLayout->setContentsMargins(0, 0, 0, 0);
    StatusPanelHBoxLayout->addItem(new QSpacerItem(60, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    opticDataLabel = iconLabel(panel, "opticDataLabel", QStringLiteral(":/status-icons/status-icons/01-optic-data.png"));
    StatusPanelHBoxLayout->addWidget(opticDataLabel);
    warningsLabel = iconLabel(panel, "warningsLabel", QStringLiteral(":/status-icons/status-icons/02-warnings.png"));
    StatusPanelHBoxLayout->addWidget(warningsLabel);
    failuresLabel = iconLabel(panel, "failuresLabel", QStringLiteral(":/status-icons/status-icons/03-failures.png"));
    StatusPanelHBoxLayout->addWidget(failuresLabel);
    StatusPanelHBoxLayout->addItem(new QSpacerItem(80, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    statusLabel = new QLabel(panel);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    StatusPanelHBoxLayout->addWidget(statusLabel);
    progressBar = new QProgressBar(panel);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    StatusPanelHBoxLayout->addWidget(progressBar);
    retranslateUi(panel);
}

void StatusPanel::Form::retranslateUi(QWidget*)
{
    opticDataLabel->setToolTip(QCoreApplication::translate("StatusPanel", "Optic data"));
    warningsLabel->setToolTip(QCoreApplication::translate("StatusPanel", "Warnings"));
    failuresLabel->setToolTip(QCoreApplication::translate("StatusPanel", "Failures"));
    statusLabel->setText(QCoreApplication::translate("StatusPanel", "Status"));
}

StatusPanel::StatusPanel(MainWindow* parent) : QWidget(parent), m_ui(new Form), m_mainWindow(parent)
{
    m_ui->setupUi(this);
    // Replaces the placeholder text that retranslateUi has just set, so the panel starts with an
    // empty status.
    setStatus(QString());
    setProgress(0, 0);
    m_ui->opticDataLabel->hide();
    showWarningsIcon(false);
    showFailuresIcon(false);
    enableWarningsIcon(false);
    enableFailuresIcon(false);
}

StatusPanel::~StatusPanel()
{
    // The labels, the bar and the layout belong to the panel as their parent; Form itself has no
    // parent and must be deleted here.
    delete m_ui;
}

void StatusPanel::showWarningsIcon(bool show)
{
    m_ui->warningsLabel->setVisible(show);
}

void StatusPanel::showFailuresIcon(bool show)
{
    m_ui->failuresLabel->setVisible(show);
}

void StatusPanel::enableWarningsIcon(bool enable)
{
    m_ui->warningsLabel->setEnabled(enable);
}

void StatusPanel::enableFailuresIcon(bool enable)
{
    m_ui->failuresLabel->setEnabled(enable);
}

void StatusPanel::setStatus(const QString& text)
{
    m_ui->statusLabel->setText(text);
}

void StatusPanel::setProgress(int position, int maximum)
{
    if (position <= 0 || maximum <= 0) {
        m_ui->progressBar->hide();
        return;
    }
    // The range goes first because the bar ignores a value outside its current range: with an old
    // range of 0 to 10, a position of 50 out of 100 would be lost.
    m_ui->progressBar->setRange(0, maximum);
    m_ui->progressBar->setValue(position);
    m_ui->progressBar->show();
}

void StatusPanel::mousePressEvent(QMouseEvent* event)
{
    // The press's own position: the panel is one row, so only x is tested.
    const int x = int(std::floor(event->position().x()));
    // Icon positions and the press share the panel's coordinates. A 22-pixel icon at x = 66 takes
    // presses from 66 to 87; a hidden one keeps its old geometry, so it has to be ruled out first.
    const auto hits = [x](const QLabel* icon) {
        return !icon->isHidden() && x >= icon->x() && x <= icon->x() + icon->width() - 1;
    };
    if (hits(m_ui->warningsLabel))
        emit showWarnings();
    if (hits(m_ui->failuresLabel))
        emit showFailures();
    // The base class ignores the event, which lets the press travel on to the parent widget.
    QWidget::mousePressEvent(event);
}

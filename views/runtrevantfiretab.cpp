/*
 * Keeps one page per snapshot in a stacked widget and lets the user turn to a page through a combo
 * box of snapshot numbers. addFire() copies the data model's snapshot record into a new page,
 * brings it to the front, remembers it as the newest and lets a timer save it shortly after. Combo
 * rows and stack pages are matched by index alone, so both must grow together and in the same
 * order. Manual and delayed saves meet in save(), which reports a failed write through the main
 * window when there is one.
 */
#include "views/runtrevantfiretab.h"

#include "app/mainwindow.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "views/runtrevantfire.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTimer>

void RunTrevantFireTab::Form::setupUi(QWidget* tab)
{
    if (tab->objectName().isEmpty())
        tab->setObjectName(QStringLiteral("RunTrevantFireTab"));
    tab->resize(400, 300);
    RunTrevantFireTabGridLayout = new QGridLayout(tab);
    RunTrevantFireTabGridLayout->setObjectName(QStringLiteral("RunTrevantFireTabGridLayout"));
    fireNoLabel = new QLabel(tab);
    fireNoLabel->setObjectName(QStringLiteral("fireNoLabel"));
    fireNoLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    RunTrevantFireTabGridLayout->addWidget(fireNoLabel, 0, 0);
    fireNoComboBox = new QComboBox(tab);
    fireNoComboBox->setObjectName(QStringLiteral("fireNoComboBox"));
    RunTrevantFireTabGridLayout->addWidget(fireNoComboBox, 0, 1);
    // The layout takes ownership of the spacer, which has no parent of its own; it absorbs spare
    // width so that label and combo box stay at the left.
    spacer = new QSpacerItem(298, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    RunTrevantFireTabGridLayout->addItem(spacer, 0, 2);
    fires = new QStackedWidget(tab);
    fires->setObjectName(QStringLiteral("fires"));
    RunTrevantFireTabGridLayout->addWidget(fires, 1, 0, 1, 3);
    retranslateUi(tab);
}

void RunTrevantFireTab::Form::retranslateUi(QWidget* tab)
{
    tab->setWindowTitle(QCoreApplication::translate("RunTrevantFireTab", "Form"));
    fireNoLabel->setText(QCoreApplication::translate("RunTrevantFireTab", "Snapshot no:"));
}

RunTrevantFireTab::RunTrevantFireTab(MainWindow* parent)
    : QWidget(parent), m_mainWindow(parent), m_kernel(parent ? parent->kernel() : nullptr)
{
    build();
}

RunTrevantFireTab::RunTrevantFireTab(PKernel* kernel, QWidget* parent)
    : QWidget(parent), m_kernel(kernel)
{
    build();
}

RunTrevantFireTab::~RunTrevantFireTab() = default;

void RunTrevantFireTab::build()
{
    m_ui.setupUi(this);
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex() called
    // from code, which is why addFire() has to turn the page itself.
    connect(m_ui.fireNoComboBox, &QComboBox::activated, m_ui.fires, &QStackedWidget::setCurrentIndex);
    m_ui.fires->setCurrentIndex(-1);
    QMetaObject::connectSlotsByName(this);
}

void RunTrevantFireTab::addFire()
{
    // A tab made with a null main window or kernel has no record to read.
    if (!m_kernel)
        return;
    const P_FireData fire = m_kernel->data()->fireRecord();
    m_ui.fireNoComboBox->addItem(QStringLiteral("%1").arg(fire.fireNo));
    auto* page = new RunTrevantFire(fire, m_kernel, this);
    m_ui.fires->addWidget(page);
    m_ui.fireNoComboBox->setCurrentIndex(m_ui.fireNoComboBox->count() - 1);
    m_ui.fires->setCurrentIndex(m_ui.fires->count() - 1);
    // The QPointer becomes null once the page is destroyed, which is what saveFire() tests for.
    m_lastFire = page;
    // Each page saves itself: a second snapshot within 100 ms must not take the first's place.
    QTimer::singleShot(100, page, [this, page] { save(page); });
}

void RunTrevantFireTab::saveFire()
{
    if (m_lastFire)
        save(m_lastFire);
}

// A picture that cannot be written is said where the user sees it.
void RunTrevantFireTab::save(RunTrevantFire* page)
{
    if (!page->saveImage() && m_mainWindow)
        m_mainWindow->showInfo(false, tr("Cannot save the snapshot picture!") + QLatin1Char('\n')
                                          + page->saveFailure().text());
}

RunTrevantFire* RunTrevantFireTab::newestFire() const
{
    return m_lastFire;
}

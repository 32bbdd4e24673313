// What every option dialog shares: its class name and title, a title bar with only a close
// button, its slots in order, the smallest size its layouts allow, and captions translated in
// the dialog's own context.

#include "optionsfixture.h"

#include "options/optionsmagclb.h"
#include "options/optionssensors.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include <functional>
#include <memory>

using namespace optionstest;

using DialogFactory = std::function<QDialog *(PParam *, QWidget *)>;
Q_DECLARE_METATYPE(DialogFactory)

class TestOptionsFrame : public QObject
{
    Q_OBJECT

private slots:
    void frame_data();
    void frame();
    void opensAtItsSmallestSize_data();
    void opensAtItsSmallestSize();
    void captionsComeFromTheDialogsContext_data();
    void captionsComeFromTheDialogsContext();
};

namespace {

// Marks every text it is asked for in `context`, and only there.
class MarkingTranslator : public QTranslator
{
public:
    explicit MarkingTranslator(QString context) : m_context(std::move(context)) {}
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (QLatin1StringView(context) != m_context)
            return {};
        return QStringLiteral("#") + QString::fromUtf8(sourceText);
    }

private:
    QString m_context;
};

void addDialogs()
{
    QTest::addColumn<DialogFactory>("make");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("sensors") << DialogFactory([](PParam *p, QWidget *w) { return new OptionsSensors(p, w); })
                             << "OptionsSensors" << "Sensors options";
    QTest::newRow("magnetometers calibration")
        << DialogFactory([](PParam *p, QWidget *w) { return new OptionsMagClb(p, w); }) << "OptionsMagClb"
        << "Magnetometers calibration options";
}

// The texts a person reads on the dialog, but those of the toolkit's own OK and Cancel.
QStringList captions(const QWidget *dialog)
{
    QStringList out;
    for (const QWidget *w : dialog->findChildren<QWidget *>()) {
        if (qobject_cast<const QDialogButtonBox *>(w->parentWidget()))
            continue;
        if (auto *l = qobject_cast<const QLabel *>(w))
            out << l->text();
        else if (auto *g = qobject_cast<const QGroupBox *>(w))
            out << g->title();
        else if (auto *b = qobject_cast<const QAbstractButton *>(w))
            out << b->text();
        else if (auto *t = qobject_cast<const QTabWidget *>(w))
            for (int i = 0; i < t->count(); ++i)
                out << t->tabText(i);
        else if (auto *c = qobject_cast<const QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
    }
    out.removeAll(QString());
    return out;
}

} // namespace

void TestOptionsFrame::frame_data()
{
    addDialogs();
}

void TestOptionsFrame::frame()
{
    QFETCH(DialogFactory, make);
    QFETCH(QString, name);
    QFETCH(QString, title);

    MessageRecorder messages; // an image of zeros holds singular scale matrices
    PParam set;
    set.image.ProgramType = 117;
    QWidget parent;
    std::unique_ptr<QDialog> dialog(make(&set, &parent));
    QCOMPARE(dialog->objectName(), name);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->parentWidget(), &parent);
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)));

    // Private slots, in this order, reachable by name; no signals of its own.
    const QMetaObject *meta = dialog->metaObject();
    QStringList methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        QCOMPARE(m.methodType(), QMetaMethod::Slot);
        QCOMPARE(m.access(), QMetaMethod::Private);
        methods << QString::fromLatin1(m.methodSignature());
    }
    QCOMPARE(methods, QStringList({"setAvailabilities()", "getOptions()", "setOptions()"}));

    // OK through the button reaches setOptions and emits nothing of the set.
    QSignalSpy changed(&set, &PParam::changed);
    set.image.Params.T_H = 7; // a field one of the dialogs shows
    set.image.Params.Gyro_Bandwidth = 9;
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "getOptions"));
    set.image.Params.T_H = 200;
    set.image.Params.Gyro_Bandwidth = 200;
    dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // Gyro_Bandwidth 9 has no item: shown as itself, and stored so.
    QVERIFY(set.image.Params.T_H == 7 || set.image.Params.Gyro_Bandwidth == 9);
    QCOMPARE(changed.count(), 0);
}

void TestOptionsFrame::opensAtItsSmallestSize_data()
{
    addDialogs();
}

void TestOptionsFrame::opensAtItsSmallestSize()
{
    QFETCH(DialogFactory, make);
    // Whatever size the form was designed at, and also where the program type hides widgets.
    for (int type : {117, 96, 60}) {
        PParam set;
        set.image.ProgramType = quint8(type);
        std::unique_ptr<QDialog> dialog(make(&set, nullptr));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(dialog->size(), dialog->minimumSize());
        QCOMPARE(dialog->size(), dialog->minimumSizeHint());
    }
}

void TestOptionsFrame::captionsComeFromTheDialogsContext_data()
{
    addDialogs();
}

void TestOptionsFrame::captionsComeFromTheDialogsContext()
{
    QFETCH(DialogFactory, make);
    QFETCH(QString, name);
    QFETCH(QString, title);

    MarkingTranslator translator(name);
    QCoreApplication::installTranslator(&translator);
    PParam set;
    set.image.ProgramType = 117;
    std::unique_ptr<QDialog> dialog(make(&set, nullptr));
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(dialog->windowTitle(), "#" + title);
    const QStringList texts = captions(dialog.get());
    QVERIFY(texts.size() > 10);
    for (const QString &t : texts)
        QVERIFY2(t.startsWith(QLatin1Char('#')), qPrintable(t));
}

QTEST_MAIN(TestOptionsFrame)
#include "tst_optionsframe.moc"

// The camera library: found by its bare name on the library search path (the test points it at
// a fake that records its calls), the order of the calls and their arguments, a library lacking
// functions, and no library at all; and the preview window's size.

#include "plugins/accuracy/camera.h"

#include <QLibrary>
#include <QTest>

using accuracy::TICubeCamera;
using accuracy::TICubePreview;

namespace {

// The fake's own record, reached through the same loaded library.
struct FakeLog
{
    QLibrary lib;
    using TCalls = const char* (*)();
    using TReset = void (*)(int, int, int);

    explicit FakeLog(const QString& file)
        : lib(file)
    {
    }
    bool load() { return lib.load(); }
    QStringList calls()
    {
        auto f = reinterpret_cast<TCalls>(lib.resolve("FakeICube_Calls"));
        return QString::fromLatin1(f()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void reset(int init, int open, int stop)
    {
        reinterpret_cast<TReset>(lib.resolve("FakeICube_Reset"))(init, open, stop);
    }
};

} // namespace

class TstCamera : public QObject
{
    Q_OBJECT
private slots:
    void callsInOrder_data();
    void callsInOrder();
    void functionsTheLibraryLacksAreNeverCalled();
    void noLibrarySkipsEveryCall();
    void previewClientSize();
};

void TstCamera::callsInOrder_data()
{
    QTest::addColumn<int>("init");
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("calls"); // "W" stands for the preview's window

    QTest::newRow("camera runs") << 1 << 0 << 0 << QStringLiteral("Init|Open 0|Start 0 W 1 0|Stop 0|Close 0");
    QTest::newRow("init fails") << 0 << 0 << 0 << QStringLiteral("Init|Stop 0|Close 0");
    QTest::newRow("init below 0") << -3 << 0 << 0 << QStringLiteral("Init|Stop 0|Close 0");
    QTest::newRow("open fails") << 2 << 1 << 0 << QStringLiteral("Init|Open 0|Stop 0|Close 0");
    QTest::newRow("stop fails") << 1 << 0 << 5 << QStringLiteral("Init|Open 0|Start 0 W 1 0|Stop 0");
}

void TstCamera::callsInOrder()
{
    QFETCH(int, init);
    QFETCH(int, open);
    QFETCH(int, stop);
    QFETCH(QString, calls);

    // The bare name, as the window gives it: found through LD_LIBRARY_PATH.
    TICubeCamera camera;
    QVERIFY(camera.LoadICubeLib());
    FakeLog log(QStringLiteral(FAKE_ICUBE_FULL));
    QVERIFY(log.load());
    log.reset(init, open, stop);

    TICubePreview preview;
    const quintptr window = quintptr(preview.winId());
    camera.StartCamera(window);
    camera.StopCamera();
    QCOMPARE(log.calls().join(QLatin1Char('|')),
             QString(calls).replace(QLatin1String(" W "),
                                    QStringLiteral(" %1 ").arg(qint32(quint32(window)))));
    camera.FreeICubeLib();
    QVERIFY(!camera.ICubeLibLoaded());
}

void TstCamera::functionsTheLibraryLacksAreNeverCalled()
{
    TICubeCamera camera(QStringLiteral(FAKE_ICUBE_PARTIAL));
    QVERIFY(camera.LoadICubeLib());
    FakeLog log(QStringLiteral(FAKE_ICUBE_PARTIAL));
    QVERIFY(log.load());
    log.reset(1, 0, 0);
    camera.StartCamera(42);
    camera.StopCamera();
    QCOMPARE(log.calls(), (QStringList{"Init", "Open 0", "Stop 0"}));
}

void TstCamera::noLibrarySkipsEveryCall()
{
    TICubeCamera camera(QStringLiteral("ICubeSDK_not_installed"));
    QVERIFY(!camera.LoadICubeLib());
    QVERIFY(!camera.ICubeLibLoaded());
    camera.StartCamera(42);
    camera.StopCamera();
    camera.FreeICubeLib();
    QVERIFY(!camera.ICubeLibLoaded());
}

void TstCamera::previewClientSize()
{
    TICubePreview preview;
    QCOMPARE(preview.windowTitle(), QStringLiteral("ICube preview"));
    QCOMPARE(preview.size(), QSize(746, 451));
    QCOMPARE(preview.minimumSize(), preview.maximumSize());
    QVERIFY(!preview.isModal());
}

QTEST_MAIN(TstCamera)
#include "tst_camera.moc"

// The ".mgl" model file reader and the square viewport of the 3-D view: pure functions, no
// OpenGL. Model files are built here byte by byte, independently of the reader.

#include "views/mglmodel.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// A little-endian byte writer for hand-made model files.
struct Bytes
{
    QByteArray data;
    // Takes an int so that callers can pass negative indices as well as raw words: -1 is stored as
    // 0xFFFF. Returning the object lets fields be chained in file order.
    Bytes& u16(int v)
    {
        char b[2];
        qToLittleEndian<quint16>(quint16(v), b);
        data.append(b, 2);
        return *this;
    }
    // The bits of the float are copied into an integer first, so the byte order in the file is
    // little-endian on a big-endian host too.
    Bytes& f32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        char b[4];
        qToLittleEndian<quint32>(bits, b);
        data.append(b, 4);
        return *this;
    }
};

// Indices of one triangle's corners into the vertices, normals and texture coordinates. They are
// signed so that a row can hold an index below zero.
struct Tri
{
    int v[3], n[3], t[3];
};
// The material index and the number of consecutive triangles it colours. A group holds no start:
// it begins where the group before it ended.
struct Group
{
    int material, count;
};

// A file with `materials` materials, the given triangles over 4 vertices, 2 normals and
// 1 texture coordinate, and the given groups.
QByteArray modelFile(int materials, const QList<Tri>& tris, const QList<Group>& groups)
{
    Bytes b;
    // The scale of 150, then the three angles 10, -20 and 30. With the nine axis words this makes
    // 13 words, the 26 bytes that the faulty files below cut off or replace.
    b.u16(150).u16(10).u16(0xFFEC /* -20 */).u16(30);
    // The high bytes are set to disagree with the low ones: 0x00FF must read as -1, not 255, and
    // 0x7F00 as 0.
    const int axes[9] = {0x0001, 0x0000, 0x0000, 0x0000, 0x00FF /* -1 */, 0x0000, 0x7F00 /* low byte 0 */, 0x0000, 0x0001};
    for (int a : axes)
        b.u16(a);
    b.u16(materials);
    for (int m = 0; m < materials; ++m) {
        // Twelve different floats per material, three for each of four colours. For the second
        // material (m = 1) the first is 0.2 and the last, k = 11, is 0.2 + 0.11.
        for (int k = 0; k < 12; ++k)
            b.f32(0.1f * (m + 1) + 0.01f * k);
        // Alpha, shininess and a closing word, which bring a material to 58 bytes. A reader that
        // failed to step over the word would take 0xBEEF for the next count.
        b.f32(0.5f).f32(12.0f).u16(0xBEEF);
    }
    b.u16(int(tris.size()));
    for (const Tri& t : tris) {
        for (int i : t.v)
            b.u16(i);
        for (int i : t.n)
            b.u16(i);
        for (int i : t.t)
            b.u16(i);
    }
    b.u16(4);
    for (int i = 0; i < 4; ++i)
        b.f32(float(i)).f32(float(i) + 0.5f).f32(-float(i));
    b.u16(2).f32(0).f32(0).f32(1).f32(0).f32(1).f32(0);
    b.u16(1).f32(0.25f).f32(0.75f);
    b.u16(int(groups.size()));
    for (const Group& g : groups)
        b.u16(g.material).u16(g.count);
    // The translation ends the file, so cutting a single byte leaves its last float incomplete.
    b.f32(1.5f).f32(-2.0f).f32(0.25f);
    return b.data;
}

// Both triangles use valid indices only: up to 3 of 4 vertices, 1 of 2 normals and 0 of 1 texture
// coordinate. A row that uses them tests something else than indices.
const Tri t0{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}};
const Tri t1{{1, 2, 3}, {1, 1, 1}, {0, 0, 0}};

// Five triangles shared 3 and 2 between two materials, 344 bytes in all.
QByteArray twoGroupFile()
{
    return modelFile(2, {t0, t1, t0, t1, t0}, {{0, 3}, {1, 2}});
}

} // namespace

class TestModel3d : public QObject
{
    Q_OBJECT
private slots:
    void twoGroupsColourTheTrianglesInFileOrder()
    {
        QString error;
        const MglModel m = readMglModel(twoGroupFile(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(m.triangleMaterials, (QList<int>{0, 0, 0, 1, 1}));
        QCOMPARE(m.triangles.size(), 5);
        QCOMPARE(m.scale, qint16(150));
        QCOMPARE(m.angles, (std::array<qint16, 3>{10, -20, 30}));
        // Only the low byte of an axis word counts, as a signed value.
        QCOMPARE(m.axes[0], (std::array<qint8, 3>{1, 0, 0}));
        QCOMPARE(m.axes[1], (std::array<qint8, 3>{0, -1, 0}));
        QCOMPARE(m.axes[2], (std::array<qint8, 3>{0, 0, 1}));
        QCOMPARE(m.translation, (std::array<float, 3>{1.5f, -2.0f, 0.25f}));
        QCOMPARE(m.materials.size(), 2);
        // The second material is the one checked, because a wrong record size for the first would
        // shift every value in it.
        const MglMaterial& second = m.materials.at(1);
        QCOMPARE(second.ambient[0], 0.2f);
        QCOMPARE(second.emission[2], 0.2f + 0.11f);
        // The one alpha is the fourth component of every colour.
        for (const auto& c : {second.ambient, second.diffuse, second.specular, second.emission})
            QCOMPARE(c[3], 0.5f);
        QCOMPARE(second.shininess, 12.0f);
        QCOMPARE(m.vertices.at(3), (std::array<float, 3>{3.0f, 3.5f, -3.0f}));
        QCOMPARE(m.normals.at(1), (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
        QCOMPARE(m.textureCoordinates.at(0), (std::array<float, 2>{0.25f, 0.75f}));
        // The second triangle is t1; its indices differ from those of t0 before it, so a wrong
        // stride would show.
        QCOMPARE(m.triangles.at(1).vertex, (std::array<qint16, 3>{1, 2, 3}));
    }

    void groupsBeyondTheTrianglesAndTrailingBytesAreHarmless_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("materials");
        QTest::newRow("bytes after the translation") << twoGroupFile() + QByteArray("tail", 4) << QList<int>{0, 0, 0, 1, 1};
        // The first group asks for 5 triangles and gets the 2 there are; the second finds none
        // left. Both triangles therefore have material 1.
        QTest::newRow("groups count more than F") << modelFile(2, {t0, t1}, {{1, 5}, {0, 7}}) << QList<int>{1, 1};
        QTest::newRow("an empty group colours nothing")
            << modelFile(3, {t0, t1, t0}, {{0, 1}, {2, 0}, {1, 2}}) << QList<int>{0, 1, 1};
        // Zero counts are valid: the file still has its vertices and normals, and the list of
        // materials per triangle is simply empty.
        QTest::newRow("no triangles, no groups") << modelFile(0, {}, {}) << QList<int>{};
    }
    void groupsBeyondTheTrianglesAndTrailingBytesAreHarmless()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, materials);
        QString error;
        const MglModel m = readMglModel(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(m.triangleMaterials, materials);
    }

    void faultyFilesGiveTheEmptyModel_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header only") << twoGroupFile().left(26);
        QTest::newRow("translation cut") << twoGroupFile().chopped(1);
        // Read as unsigned, the count asks for 65535 * 58 = 3801030 bytes where 500 follow; read
        // as signed it would be -1. Neither may pass.
        QTest::newRow("65535 materials") << QByteArray(26, '\0') + QByteArray("\xFF\xFF", 2) + QByteArray(500, '\0');
        // The first index past the end: 4 vertices allow 0 to 3.
        QTest::newRow("vertex index = V") << modelFile(1, {{{0, 1, 4}, {0, 0, 0}, {0, 0, 0}}}, {{0, 1}});
        QTest::newRow("vertex index negative") << modelFile(1, {{{-1, 1, 2}, {0, 0, 0}, {0, 0, 0}}}, {{0, 1}});
        QTest::newRow("normal index = N") << modelFile(1, {{{0, 1, 2}, {0, 2, 0}, {0, 0, 0}}}, {{0, 1}});
        QTest::newRow("texture index = T") << modelFile(1, {{{0, 1, 2}, {0, 0, 0}, {0, 0, 1}}}, {{0, 1}});
        // 1 + 1 triangles are coloured out of 3, so the last one would have no material.
        QTest::newRow("groups short of F") << modelFile(2, {t0, t1, t0}, {{0, 1}, {1, 1}});
        QTest::newRow("no groups for triangles") << modelFile(1, {t0}, {});
        QTest::newRow("group material = M") << modelFile(2, {t0, t1}, {{0, 1}, {2, 1}});
        QTest::newRow("group material negative") << modelFile(2, {t0}, {{-1, 1}});
        QTest::newRow("group count negative") << modelFile(2, {t0, t1}, {{0, -1}, {1, 2}});
    }
    void faultyFilesGiveTheEmptyModel()
    {
        QFETCH(QByteArray, file);
        QString error;
        const MglModel m = readMglModel(file, &error);
        // A refusal shows in two ways that must agree: an error text and an empty model.
        QVERIFY(!error.isEmpty());
        QVERIFY(m.isEmpty());
        QVERIFY(m.materials.isEmpty() && m.vertices.isEmpty() && m.groups.isEmpty() && m.triangleMaterials.isEmpty());
        // The default header: nothing of a refused file is kept.
        QCOMPARE(m.scale, qint16(100));
        QCOMPARE(m.angles, (std::array<qint16, 3>{0, 0, 0}));
        QCOMPARE(m.axes[0], (std::array<qint8, 3>{1, 0, 0}));
        QCOMPARE(m.translation, (std::array<float, 3>{0, 0, 0}));
    }

    void everyCutOfAFileIsRefused()
    {
        const QByteArray file = twoGroupFile();
        // The loop stops one byte short of the full 344, so each proper prefix is tried, including
        // the empty one.
        for (int n = 0; n < file.size(); ++n) {
            QString error;
            const MglModel m = readMglModel(file.left(n), &error);
            QVERIFY2(m.isEmpty() && !error.isEmpty(), qPrintable(QString::number(n)));
        }
    }

    void shippedModelsAreWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("base") << QStringLiteral("base.mgl");
        QTest::newRow("device") << QStringLiteral("model.mgl");
    }
    void shippedModelsAreWhole()
    {
        QFETCH(QString, name);
        // The macro has to be a string literal, since it is joined with the path at compile time.
        QFile f(QStringLiteral(KALVERO_SOURCE_DIR "/resources/configs/") + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QString error;
        const MglModel m = readMglModel(f.readAll(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Twelve triangles are what a closed box needs, two for each side.
        QVERIFY(m.triangles.size() >= 12);
        // Everything drawn fits in the view: the camera sees about 0.87 units around the centre.
        for (const auto& v : m.vertices)
            QVERIFY(qAbs(v[0]) < 0.8f && qAbs(v[1]) < 0.8f && qAbs(v[2]) < 0.8f);
    }

    void viewportIsTheCentredSquare_data()
    {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QRect>("viewport");
        // The side is the smaller dimension, 400, and the rest is split evenly: (800 - 400) / 2 =
        // 200 on the left.
        QTest::newRow("800 x 400") << QSize(800, 400) << QRect(200, 0, 400, 400);
        QTest::newRow("400 x 800") << QSize(400, 800) << QRect(0, 200, 400, 400);
        // Half of the one spare pixel is cut to 0, so it is left over on the right.
        QTest::newRow("odd difference") << QSize(401, 400) << QRect(0, 0, 400, 400);
        QTest::newRow("square") << QSize(300, 300) << QRect(0, 0, 300, 300);
        // A side of 0 is allowed and gives an empty square, still centred: 300 / 2 = 150.
        QTest::newRow("zero width") << QSize(0, 300) << QRect(0, 150, 0, 0);
    }
    void viewportIsTheCentredSquare()
    {
        QFETCH(QSize, widget);
        QFETCH(QRect, viewport);
        QCOMPARE(squareViewport(widget.width(), widget.height()), viewport);
    }
};

// A QCoreApplication is enough, since nothing here needs a window or a display.
QTEST_GUILESS_MAIN(TestModel3d)
#include "tst_model3d.moc"

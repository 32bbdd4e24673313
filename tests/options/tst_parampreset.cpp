// The parameter presets on a recording host: the variants write exactly their fields, the groups
// of a parameter file and the accelerometer file copy exactly their byte ranges (typed here as
// the device's memory map gives them), files of a wrong size fail and are no longer used, and
// nothing to copy ends the dialog as Rejected.

#include "optionsfixture.h"
#include "support/recordingdialoghost.h"

#include "app/programfolder.h"
#include "kernel/pkernel.h"
#include "options/parampreset.h"
#include "params/pparam.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace optionstest;

namespace {

using Ranges = QList<QPair<int, int>>;

// The device parameters of the AHRS group, byte ranges inclusive.
const Ranges kAhrs = {
    {12, 13},   {14, 15},   {16, 17},   {202, 205}, {206, 209}, {210, 213}, {214, 217}, {222, 225}, {226, 229},
    {230, 233}, {234, 237}, {238, 241}, {242, 245}, {246, 249}, {250, 253}, {254, 257}, {258, 261}, {262, 265},
    {266, 269}, {270, 273}, {466, 469}, {618, 621}, {622, 625}, {626, 629}, {630, 633}, {634, 637}, {638, 641},
    {645, 645}, {646, 649}, {650, 653}, {656, 657}, {658, 659}, {660, 661}, {662, 663}, {664, 664}, {666, 669},
    {670, 671}, {672, 673}, {674, 675}, {676, 677}, {678, 681}, {682, 682}, {683, 683}, {684, 685}, {686, 697},
    {698, 705}, {706, 707}, {708, 709}, {710, 713}, {714, 717}, {722, 722}, {723, 723}, {732, 732}, {739, 739},
    {740, 743}, {744, 744}, {890, 891}, {892, 893}, {894, 895}, {896, 899}, {900, 903}, {904, 907}, {908, 909},
    {910, 911}, {912, 913}, {914, 917}, {918, 919}, {920, 920}, {921, 921}, {922, 922}, {923, 923}, {924, 924},
    {925, 925},
};

// The INS, Quillet group.
const Ranges kInsQuillet = {
    {644, 644},   {938, 938},   {939, 939},   {943, 943},   {944, 944},   {947, 947},   {952, 952},
    {953, 953},   {954, 954},   {955, 958},   {959, 962},   {963, 963},   {964, 964},   {969, 969},
    {970, 970},   {971, 971},   {972, 972},   {975, 975},   {1478, 1479}, {1480, 1481}, {1482, 1483},
    {1484, 1485}, {1486, 1487}, {1488, 1489}, {1490, 1490}, {1491, 1491}, {1492, 1492}, {1493, 1493},
    {1494, 1494}, {1495, 1495}, {1496, 1496}, {1497, 1497}, {1498, 1498}, {1499, 1499}, {1500, 1500},
    {1501, 1501}, {1502, 1502}, {1503, 1503}, {1504, 1504}, {1505, 1505}, {1506, 1506}, {1507, 1507},
    {1512, 1512}, {1513, 1514}, {1518, 1518}, {1519, 1520}, {1521, 1522}, {1523, 1523}, {1524, 1524},
    {1525, 1525}, {1526, 1526}, {1527, 1527}, {1528, 1528}, {1529, 1529}, {1530, 1530}, {1531, 1531},
    {1532, 1533}, {1534, 1535}, {1536, 1536}, {1537, 1537}, {1538, 1538}, {1539, 1540}, {1541, 1541},
    {1543, 1543}, {1544, 1544}, {1545, 1545}, {1546, 1546}, {1548, 1548}, {1549, 1549}, {1550, 1550},
    {1551, 1552}, {1553, 1554}, {1555, 1555}, {1556, 1556}, {1557, 1557}, {1558, 1558}, {1559, 1559},
    {1560, 1560}, {1561, 1561}, {1562, 1562}, {1563, 1563}, {1564, 1564}, {1565, 1565}, {1566, 1566},
    {1567, 1567}, {1568, 1568}, {1569, 1569}, {1582, 1582}, {1583, 1584}, {1585, 1585}, {1586, 1586},
    {1587, 1587}, {1588, 1588},
};

// The accelerometer parameters: aa1, aa2, the accelerometers' three nominal temperatures, apoly1,
// apoly2.
const Ranges kAccelerometers = {{358, 381}, {382, 405}, {486, 491}, {793, 816}, {817, 840}};

// The variants' fields: cor_A, cor_G, ptnv, Estimator, KF_H_meas.
const Ranges kVariantFields = {{14, 15}, {16, 17}, {20, 21}, {645, 645}, {1544, 1544}};

// Flattens the range tables into one set of byte offsets. Both ends count, so {12, 13} gives 12
// and 13, and an offset listed in two groups appears once.
QSet<int> bytesOf(const QList<Ranges> &lists)
{
    QSet<int> out;
    for (const Ranges &list : lists)
        for (const auto &[first, last] : list)
            for (int i = first; i <= last; ++i)
                out.insert(i);
    return out;
}

// Compares the raw memory of two images, so a stray write shows up whether or not a known field
// covers it. An empty result means the images are byte for byte the same.
QSet<int> differingBytes(const TPrmData &a, const TPrmData &b)
{
    QSet<int> out;
    const auto *pa = reinterpret_cast<const unsigned char *>(&a);
    const auto *pb = reinterpret_cast<const unsigned char *>(&b);
    for (int i = 0; i < int(sizeof a); ++i)
        if (pa[i] != pb[i])
            out.insert(i);
    return out;
}

// A working set whose every byte differs from the files' (see fileImage).
TPrmData workingImage(int programType)
{
    TPrmData image;
    fillPattern(image);
    auto *bytes = reinterpret_cast<unsigned char *>(&image);
    // Adding one wraps 0xFF to 0x00, so no byte can stay equal to the pattern. A byte copied from
    // a file is therefore seen by differingBytes(), with no copy hidden by equal values.
    for (std::size_t i = 0; i < sizeof image; ++i)
        ++bytes[i];
    // Set after the loop, which would otherwise change the type along with every other byte.
    image.ProgramType = quint8(programType);
    return image;
}

// The plain pattern, one less than each byte of workingImage(). The type 0xEE is 238, which no
// test row uses, so a copied type byte would show as a difference too.
TPrmData fileImage()
{
    TPrmData image;
    fillPattern(image);
    image.ProgramType = 0xEE; // never the working set's
    return image;
}

// A dialog on a recording host, with a temporary folder standing for the program folder. The
// folder override is shared by the whole process and the destructor clears it, so only one Bench
// may be alive at a time. Tests call open() first: widget(), visible(), load() and exec() all
// dereference the dialog.
struct Bench
{
    QTemporaryDir folder;
    RecordingDialogHost host;
    std::unique_ptr<ParamPreset> dialog;

    Bench() { overrideProgramFolder(folder.path()); }
    ~Bench()
    {
        // The dialog goes first, while the host it points to and the program folder override are
        // still in place.
        dialog.reset();
        overrideProgramFolder(QString());
    }
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    // A reference to the host's live working set, not a copy. A test that needs the state before
    // OK has to copy it into a TPrmData of its own.
    TPrmData &image() const { return host.kernel()->workingParam()->image; }

    // Puts the image in place before the dialog is built, so that the dialog starts from the
    // program type and values of `start`. The Bench keeps ownership of the returned dialog.
    ParamPreset *open(const TPrmData &start)
    {
        image() = start;
        dialog = std::make_unique<ParamPreset>(&host);
        return dialog.get();
    }
    template <typename W> W *widget(const char *name) const
    {
        W *w = dialog->findChild<W *>(QLatin1StringView(name));
        // A missing name ends the run with that name, rather than as a null pointer dereferenced
        // in some test.
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // The dialog is never shown, so isVisible() would be false for every widget. isVisibleTo()
    // tells whether the widget would appear if the dialog were shown, and it is also false when a
    // group box around the widget is hidden.
    bool visible(const char *name) const { return widget<QWidget>(name)->isVisibleTo(dialog.get()); }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        // A short write is fatal too, since the tests depend on the exact file size. The file is
        // flushed and closed when `f` goes out of scope, before the caller hands the path to the
        // dialog.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // The file is the image's memory as it stands, with no header, so file offsets equal the
    // offsets in the range tables.
    QString writeImage(const QString &name, const TPrmData &image) const
    {
        return writeFile(name, QByteArray(reinterpret_cast<const char *>(&image), int(sizeof image)));
    }
    // Chooses `path` in the next file dialog (an empty path cancels it) and clicks `button`.
    void load(const char *button, const QString &path)
    {
        // The answer has to be queued before the click, because the click opens the file dialog
        // and takes the answer before it returns. An empty list stands for a cancelled dialog.
        host.fileAnswers << (path.isEmpty() ? QStringList() : QStringList{path});
        widget<QPushButton>(button)->click();
    }
    void loadParameters(const QString &path) { load("loadParametersButton", path); }
    void loadAccParameters(const QString &path) { load("loadAccParametersButton", path); }

    // Presses OK without running a modal loop. The result is read from the dialog afterwards, as
    // accept() may also end it as Rejected when there is nothing to copy.
    int exec()
    {
        dialog->accept();
        return dialog->result();
    }
};

const char *const kNothingChanged = "No one parameter has been changed!";

} // namespace

// Each test builds its own Bench, so no image, loaded file or recorded message passes from one
// test or row to the next.
class TestParamPreset : public QObject
{
    Q_OBJECT

private slots:
    void variantsWriteExactlyTheirFields_data();
    void variantsWriteExactlyTheirFields();
    void programTypeOffersItsChoices_data();
    void programTypeOffersItsChoices();
    void groupsCopyExactlyTheirBytes_data();
    void groupsCopyExactlyTheirBytes();
    void accelerometerFileInTalvoPro_data();
    void accelerometerFileInTalvoPro();
    void fileOfAWrongSizeFailsAndIsNoLongerUsed_data();
    void fileOfAWrongSizeFailsAndIsNoLongerUsed();
    void nothingToCopyEndsRejected_data();
    void nothingToCopyEndsRejected();
    void fileDialogStartsInTheDataFolder();
    void secondLoadUnchecksTheGroups();
    void backToAVariantIgnoresTheFiles();
};

// ---- the variants

void TestParamPreset::variantsWriteExactlyTheirFields_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("choose"); // empty: the form's default
    // The order has to match the `fields` array in the test, which is indexed in step with this
    // list.
    QTest::addColumn<QList<int>>("values"); // ptnv, cor_G, cor_A, Estimator, KF_H_meas; -1 unchanged
    const QList<int> ordinary = {30, 1, 1, 0, 0};
    QTest::newRow("ordinary") << 117 << "ordinaryDeviceParameters" << ordinary;
    QTest::newRow("form default") << 117 << "" << ordinary;
    QTest::newRow("marine keeps cor_G and cor_A") << 117 << "marineDeviceParameters" << QList<int>{1, -1, -1, 1, 0};
    QTest::newRow("marine in 60") << 60 << "marineDeviceParameters" << QList<int>{1, -1, -1, 1, 0};
    QTest::newRow("vibrations") << 222 << "operationAtVibration" << QList<int>{30, 3, 3, 0, 0};
    // The variant buttons are hidden there, and the form's default applies.
    for (int type : {96, 215, 226})
        QTest::addRow("type %d applies the ordinary variant", type) << type << "" << ordinary;
}

// Builds the expected image by applying the row's values to a copy of the starting one, then
// compares all bytes. This catches a field left unwritten as well as a write outside the variant's
// fields.
void TestParamPreset::variantsWriteExactlyTheirFields()
{
    QFETCH(int, type);
    QFETCH(QString, choose);
    QFETCH(QList<int>, values);
    const TPrmData before = workingImage(type);
    Bench b;
    b.open(before);
    // The temporary byte array lives until the end of this statement, so the pointer stays valid
    // for the lookup.
    if (!choose.isEmpty())
        b.widget<QRadioButton>(choose.toLatin1().constData())->setChecked(true);
    // Created after open(), so it counts only what OK emits. The count of 0 below fixes that the
    // preset writes the image without emitting PParam::changed.
    QSignalSpy changed(b.host.kernel()->workingParam(), &PParam::changed);
    QCOMPARE(b.exec(), int(QDialog::Accepted));

    const TPrmData &after = b.image();
    const char *fields[] = {"ptnv", "cor_G", "cor_A", "Estimator", "KF_H_meas"};
    TPrmData expected = before;
    for (int i = 0; i < 5; ++i) {
        // A negative value leaves the field as it was in `before`. In the marine rows cor_G and
        // cor_A thus have to keep the pattern's bytes, while ptnv becomes 1, Estimator 1 and
        // KF_H_meas 0.
        if (values[i] >= 0)
            setField(expected, fields[i], 0, values[i]);
        QCOMPARE(field(after, fields[i]), field(expected, fields[i]));
    }
    // A subset and not an equality: a written byte may already hold its new value, and the marine
    // variant leaves bytes 14 to 17 alone. The offsets are typed by hand, so this check does not
    // rely on the field table that setField() uses.
    QVERIFY(bytesOf({kVariantFields}).contains(differingBytes(before, after)));
    QCOMPARE(differingBytes(expected, after), QSet<int>());
    QCOMPARE(changed.count(), 0);
    QVERIFY(b.host.infos.isEmpty());
}

// ---- what each program type offers

void TestParamPreset::programTypeOffersItsChoices_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("ordinary"); // also "Operation at vibrations"
    QTest::addColumn<bool>("marine");
    QTest::addColumn<bool>("accelerometers");
    QTest::addColumn<bool>("groups");
    QTest::newRow("117") << 117 << true << true << true << true;
    QTest::newRow("60") << 60 << true << true << false << true;
    QTest::newRow("222") << 222 << true << true << false << true;
    QTest::newRow("96") << 96 << false << false << false << true;
    QTest::newRow("215") << 215 << false << false << false << true;
    QTest::newRow("226") << 226 << false << false << false << true;
    // A type outside the known ones still offers the ordinary and vibration variants and the file
    // choice, but no group appears even after a good file is loaded.
    QTest::newRow("another type") << 5 << true << false << false << false;
}

// Walks one dialog through its states in order: as opened, with the file choice selected, with a
// parameter file loaded, and back on a variant. Each step relies on the one before it.
void TestParamPreset::programTypeOffersItsChoices()
{
    QFETCH(int, type);
    QFETCH(bool, ordinary);
    QFETCH(bool, marine);
    QFETCH(bool, accelerometers);
    QFETCH(bool, groups);
    Bench b;
    b.open(workingImage(type));
    QCOMPARE(b.visible("ordinaryDeviceParameters"), ordinary);
    QCOMPARE(b.visible("operationAtVibration"), ordinary);
    QCOMPARE(b.visible("marineDeviceParameters"), marine);
    QVERIFY(b.visible("loadFromFile"));
    QVERIFY(!b.visible("trackAngleForINSCorr"));
    // Holds also for types 96, 215 and 226, where this button is hidden. That is why OK applies
    // the ordinary variant there.
    QVERIFY(b.widget<QRadioButton>("ordinaryDeviceParameters")->isChecked());
    QVERIFY(!b.visible("parameters_GB"));
    QVERIFY(!b.visible("accParameters_GB"));

    b.widget<QRadioButton>("loadFromFile")->setChecked(true);
    QVERIFY(b.visible("parameters_GB"));
    QCOMPARE(b.visible("accParameters_GB"), accelerometers);
    for (const char *box : {"AHRS_CB", "Glimmon_CB", "INS_Quillet_CB", "Halvane_CB"})
        QVERIFY2(!b.visible(box), box);

    // The group boxes were hidden just before this, so their appearance here comes from the loaded
    // file and not from the file choice alone.
    b.loadParameters(b.writeImage(QStringLiteral("file.prm"), fileImage()));
    QCOMPARE(b.visible("AHRS_CB"), groups);
    QCOMPARE(b.visible("INS_Quillet_CB"), groups);
    QVERIFY(!b.visible("Glimmon_CB"));
    QVERIFY(!b.visible("Halvane_CB"));

    // setChecked() works on a hidden button as well, so this step also runs for the types that do
    // not offer the variant.
    b.widget<QRadioButton>("operationAtVibration")->setChecked(true);
    QVERIFY(!b.visible("parameters_GB"));
    QVERIFY(!b.visible("accParameters_GB"));
}

// ---- the groups of a parameter file

void TestParamPreset::groupsCopyExactlyTheirBytes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("ahrs");
    QTest::addColumn<bool>("ins");
    QTest::newRow("AHRS") << 117 << true << false;
    QTest::newRow("INS, Quillet") << 117 << false << true;
    QTest::newRow("both") << 117 << true << true;
    QTest::newRow("both in 96") << 96 << true << true;
    QTest::newRow("INS, Quillet in 60") << 60 << false << true;
}

void TestParamPreset::groupsCopyExactlyTheirBytes()
{
    QFETCH(int, type);
    QFETCH(bool, ahrs);
    QFETCH(bool, ins);
    const TPrmData before = workingImage(type);
    const TPrmData file = fileImage();
    Bench b;
    b.open(before);
    b.widget<QRadioButton>("loadFromFile")->setChecked(true);
    b.loadParameters(b.writeImage(QStringLiteral("file.prm"), file));
    // Ticked after the load, because a successful load unchecks the groups (see
    // secondLoadUnchecksTheGroups).
    b.widget<QCheckBox>("AHRS_CB")->setChecked(ahrs);
    b.widget<QCheckBox>("INS_Quillet_CB")->setChecked(ins);
    QCOMPARE(b.exec(), int(QDialog::Accepted));

    QList<Ranges> groups;
    if (ahrs)
        groups << kAhrs;
    if (ins)
        groups << kInsQuillet;
    const QSet<int> expected = bytesOf(groups);
    // An exact match is possible here, unlike for the variants: every byte of the working set
    // differs from the file's, so each copied byte counts as changed.
    QCOMPARE(differingBytes(before, b.image()), expected);
    // The set above shows which bytes changed. This shows that they changed to the file's values
    // and not to something else.
    for (int i : expected)
        QCOMPARE(reinterpret_cast<const char *>(&b.image())[i], reinterpret_cast<const char *>(&file)[i]);
    QVERIFY(b.host.infos.isEmpty());
}

void TestParamPreset::accelerometerFileInTalvoPro_data()
{
    QTest::addColumn<bool>("parameterFile");
    QTest::newRow("accelerometer file alone") << false;
    QTest::newRow("with the AHRS group") << true;
}

void TestParamPreset::accelerometerFileInTalvoPro()
{
    QFETCH(bool, parameterFile);
    const TPrmData before = workingImage(117);
    TPrmData acc;
    fillPattern(acc);
    auto *bytes = reinterpret_cast<unsigned char *>(&acc);
    // Makes the three sources distinct at every offset: the parameter file holds the pattern, the
    // working set the pattern plus 1, this file the pattern plus 7. For a pattern byte of 0xFE
    // they are 0xFE, 0xFF and 0x05, so a byte taken from the wrong file is noticed.
    for (std::size_t i = 0; i < sizeof acc; ++i)
        bytes[i] = static_cast<unsigned char>(bytes[i] + 7);
    Bench b;
    b.open(before);
    b.widget<QRadioButton>("loadFromFile")->setChecked(true);
    if (parameterFile) {
        b.loadParameters(b.writeImage(QStringLiteral("file.prm"), fileImage()));
        b.widget<QCheckBox>("AHRS_CB")->setChecked(true);
    }
    b.loadAccParameters(b.writeImage(QStringLiteral("acc.prm"), acc));
    // Checked before OK, so that a load reported as failed is caught here and not as a missing
    // range further down.
    QVERIFY(b.host.infos.isEmpty());
    QCOMPARE(b.exec(), int(QDialog::Accepted));

    const QSet<int> accBytes = bytesOf({kAccelerometers});
    // The accelerometer ranges cover 102 bytes and share none with the AHRS group, so the order in
    // which the two files are copied does not matter to this test.
    QSet<int> expected = accBytes;
    if (parameterFile)
        expected.unite(bytesOf({kAhrs}));
    QCOMPARE(differingBytes(before, b.image()), expected);
    // Only the accelerometer bytes are compared by value here. The values of the AHRS bytes are
    // covered by groupsCopyExactlyTheirBytes.
    for (int i : accBytes)
        QCOMPARE(reinterpret_cast<const char *>(&b.image())[i], reinterpret_cast<const char *>(&acc)[i]);
}

// ---- failures

void TestParamPreset::fileOfAWrongSizeFailsAndIsNoLongerUsed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("size"); // -1: a file that does not exist
    // One byte short, one byte long, empty and missing, each tried with both load buttons.
    for (int size : {3071, 3073, 0, -1}) {
        QTest::addRow("parameter file, %d bytes", size) << "loadParametersButton" << size;
        QTest::addRow("accelerometer file, %d bytes", size) << "loadAccParametersButton" << size;
    }
}

void TestParamPreset::fileOfAWrongSizeFailsAndIsNoLongerUsed()
{
    QFETCH(QString, button);
    QFETCH(int, size);
    const TPrmData before = workingImage(117);
    Bench b;
    b.open(before);
    b.widget<QRadioButton>("loadFromFile")->setChecked(true);
    // A good file first, its group chosen; then the wrong one in its place.
    b.load(button.toLatin1().constData(), b.writeImage(QStringLiteral("good.prm"), fileImage()));
    // In the accelerometer rows no parameter file was loaded, yet the box can still be ticked. OK
    // then has to end as Rejected all the same, so a ticked group without a file counts as nothing
    // to copy.
    b.widget<QCheckBox>("AHRS_CB")->setChecked(true);
    // Cut or padded to the wanted size: leftJustified() only lengthens and left() only shortens.
    // From an image of 3072 bytes, 3073 adds one 'x', 3071 drops the last byte and 0 leaves an
    // empty file.
    QByteArray bytes(reinterpret_cast<const char *>(&before), int(sizeof before));
    const QString bad = size < 0 ? b.folder.filePath(QStringLiteral("missing.prm"))
                                 : b.writeFile(QStringLiteral("bad.prm"), bytes.leftJustified(size, 'x').left(size));
    b.load(button.toLatin1().constData(), bad);

    // Exactly one message, so the good file loaded silently and only the wrong one was reported.
    QCOMPARE(b.host.infos.size(), 1);
    QCOMPARE(b.host.infos.first().success, false);
    QCOMPARE(b.host.infos.first().text, QStringLiteral("Cannot load parameters!"));
    // A failed load keeps the tick, unlike a successful one. The rejection below therefore comes
    // from the good file being dropped, not from a group that was unchecked.
    QVERIFY(b.widget<QCheckBox>("AHRS_CB")->isChecked());

    QSignalSpy rejected(b.dialog.get(), &QDialog::rejected);
    QCOMPARE(b.exec(), int(QDialog::Rejected));
    QCOMPARE(rejected.count(), 1);
    // The second message, given by OK. Having nothing to copy is reported as a success with a
    // notice, although the dialog ends as Rejected.
    QCOMPARE(b.host.infos.last().success, true);
    QCOMPARE(b.host.infos.last().text, QLatin1String(kNothingChanged));
    QCOMPARE(differingBytes(before, b.image()), QSet<int>());
}

void TestParamPreset::nothingToCopyEndsRejected_data()
{
    QTest::addColumn<bool>("fileLoaded");
    QTest::addColumn<int>("type");
    QTest::newRow("no file") << false << 117;
    QTest::newRow("file without a group chosen") << true << 117;
    QTest::newRow("file without a group chosen, type 96") << true << 96;
}

// Both ways to have nothing to copy, no file and a file with no group ticked, have to give the
// same single notice and leave the image untouched.
void TestParamPreset::nothingToCopyEndsRejected()
{
    QFETCH(bool, fileLoaded);
    QFETCH(int, type);
    const TPrmData before = workingImage(type);
    Bench b;
    b.open(before);
    b.widget<QRadioButton>("loadFromFile")->setChecked(true);
    if (fileLoaded)
        b.loadParameters(b.writeImage(QStringLiteral("file.prm"), fileImage()));
    QCOMPARE(b.exec(), int(QDialog::Rejected));
    QCOMPARE(b.host.infos.size(), 1);
    QCOMPARE(b.host.infos.first().success, true);
    QCOMPARE(b.host.infos.first().text, QLatin1String(kNothingChanged));
    QCOMPARE(differingBytes(before, b.image()), QSet<int>());
}

void TestParamPreset::fileDialogStartsInTheDataFolder()
{
    Bench b;
    b.open(workingImage(117));
    b.widget<QRadioButton>("loadFromFile")->setChecked(true);
    const QString dataFolder = programFolder() + QStringLiteral("/data/");
    // Has to come before the first load: together with the check after the loads, it shows that
    // the data folder is created along the way.
    QVERIFY(!QDir(dataFolder).exists());
    b.loadParameters(b.writeImage(QStringLiteral("file.prm"), fileImage()));
    b.widget<QCheckBox>("INS_Quillet_CB")->setChecked(true);
    // A cancelled choice changes nothing: the file stays, and so does the choice of groups.
    b.loadParameters(QString());
    b.loadAccParameters(QString());
    // One real choice and two cancelled ones. The host records a dialog even when it is cancelled.
    QCOMPARE(b.host.fileDialogs.size(), 3);
    for (const RecordingDialogHost::FileDialog &d : std::as_const(b.host.fileDialogs)) {
        QCOMPARE(d.kind, RecordingDialogHost::FileDialogKind::Open);
        QCOMPARE(d.caption, QStringLiteral("Open file"));
        QCOMPARE(d.path, dataFolder);
        QCOMPARE(d.filter, QStringLiteral("File of parameters (*.prm)"));
    }
    QVERIFY(QDir(dataFolder).exists());
    QVERIFY(b.widget<QCheckBox>("INS_Quillet_CB")->isChecked());
    // Copied after the loads, so the difference below is the work of OK alone. That the INS,
    // Quillet bytes arrive shows that the first file survived the cancelled choice.
    const TPrmData before = b.image();
    QCOMPARE(b.exec(), int(QDialog::Accepted));
    QCOMPARE(differingBytes(before, b.image()), bytesOf({kInsQuillet}));
    // Cancelling is no failure: it leaves no message, whereas a missing file does.
    QVERIFY(b.host.infos.isEmpty());
}

void TestParamPreset::secondLoadUnchecksTheGroups()
{
    Bench b;
    const TPrmData before = workingImage(117);
    b.open(before);
    b.widget<QRadioButton>("loadFromFile")->setChecked(true);
    const QString path = b.writeImage(QStringLiteral("file.prm"), fileImage());
    b.loadParameters(path);
    b.widget<QCheckBox>("AHRS_CB")->setChecked(true);
    b.widget<QCheckBox>("INS_Quillet_CB")->setChecked(true);
    // The very same path again: the groups are cleared by each successful load, not by a change of
    // file. OK then has a file but no group, and ends as Rejected.
    b.loadParameters(path);
    QVERIFY(!b.widget<QCheckBox>("AHRS_CB")->isChecked());
    QVERIFY(!b.widget<QCheckBox>("INS_Quillet_CB")->isChecked());
    QCOMPARE(b.exec(), int(QDialog::Rejected));
    QCOMPARE(differingBytes(before, b.image()), QSet<int>());
}

// Both files are loaded and a group is ticked, so there is plenty to copy, but the variant
// selected last decides what OK writes.
void TestParamPreset::backToAVariantIgnoresTheFiles()
{
    Bench b;
    const TPrmData before = workingImage(117);
    b.open(before);
    b.widget<QRadioButton>("loadFromFile")->setChecked(true);
    b.loadParameters(b.writeImage(QStringLiteral("file.prm"), fileImage()));
    b.widget<QCheckBox>("AHRS_CB")->setChecked(true);
    b.loadAccParameters(b.writeImage(QStringLiteral("acc.prm"), fileImage()));
    b.widget<QRadioButton>("operationAtVibration")->setChecked(true);
    QCOMPARE(b.exec(), int(QDialog::Accepted));
    QVERIFY(bytesOf({kVariantFields}).contains(differingBytes(before, b.image())));
    // The subset check above would also pass if nothing had been written. The value 3 shows that
    // the vibration variant was applied.
    QCOMPARE(int(b.image().Params.cor_G), 3);
}

QTEST_MAIN(TestParamPreset)
#include "tst_parampreset.moc"

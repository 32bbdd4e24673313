#pragma once

// "Preset parameters": sets a few algorithm parameters of the working set to one of three fixed
// variants (ordinary device, marine device, operation at vibrations), or copies chosen groups of
// device parameters from a saved ".prm" file, and in program type 117 the accelerometer
// thermal-compensation parameters from a second file. The main window reads the device before
// and loads the working set into it after OK.

#include <QDialog>

#include <memory>

namespace Ui {
class ParamPreset;
}
class PDialogHost;
class PParam;
struct TPrmData;

class ParamPreset : public QDialog
{
    Q_OBJECT

public:
    // `parent` is the main window or another dialog host (PDialogHost), which gives the working
    // set, the result messages and the file dialog.
    explicit ParamPreset(QWidget *parent);
    ~ParamPreset() override;

    // The groups of device parameters a file offers.
    enum Group { Ahrs = 0, InsQuillet = 2 };

    // Part of a device field: `count` elements from element `first` (-1: the whole field).
    struct FieldPart
    {
        const char *name;
        int first = 0;
        int count = -1;
    };
    static const QList<FieldPart> &groupFields(Group group);
    static const QList<FieldPart> &accelerometerFields();

public slots:
    void connectSignals();
    void setAvailabilities();
    void setOptions();
    void loadParametersFromFile();
    void loadAccParametersFromFile();
    void showParametersWidgetsAndCheck();
    void setVisibleAccParameters_GB(bool visible);

private:
    static void copyParameterGroup(Group group, const TPrmData &from, TPrmData &to);
    bool copyCheckedGroups();
    static void copyAccParameters(const TPrmData &from, TPrmData &to);
    // Asks for a ".prm" file and loads it into `set` keeping the program part: true on success;
    // `loaded` is left alone when nothing was chosen.
    bool loadFile(PParam &set, bool &loaded);
    void showInfo(bool success, const QString &text);
    int programType() const;

    Ui::ParamPreset *ui;
    QWidget *parentWindow;
    PDialogHost *host;
    PParam *params;
    std::unique_ptr<PParam> ownSet; // only without a host
    std::unique_ptr<PParam> fileSet;
    std::unique_ptr<PParam> accSet;
    bool fileLoaded = false;
    bool accLoaded = false;
};

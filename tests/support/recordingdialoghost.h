#pragma once
// A dialog host for tests: it records every result message, question and file dialog and
// answers them from prepared answers, so that nothing waits for a person.
//
//   RecordingDialogHost host;                  // owns a kernel of its own (or pass one)
//   SomeDialog dialog(&host);                  // the dialog finds it through its parent
//   host.fileAnswers << QStringList{path};     // the next file dialog chooses `path`
//   ... ; QCOMPARE(host.infos.last().text, "...");
//
// The main window hands its own boxes and dialogs to one: window.setDialogResponder(&host).
// Header only; link kalvero_ui.

#include "app/pdialoghost.h"
#include "kernel/pkernel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class RecordingDialogHost : public QWidget, public PDialogHost
{
public:
    struct Info
    {
        bool success = false;
        QString text;
    };
    struct Question
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };
    enum class FileDialogKind { Open, OpenMany, Save };
    struct FileDialog
    {
        FileDialogKind kind = FileDialogKind::Open;
        QString caption;
        QString path;
        QString filter;
        QString suffix; // the suffix a dialog to save adds to a name that has none
    };

    // With no kernel given, the host makes one of its own.
    explicit RecordingDialogHost(PKernel* kernel = nullptr, QWidget* parent = nullptr)
        : QWidget(parent), m_kernel(kernel ? kernel : new PKernel(this))
    {
    }

    PKernel* kernel() const override { return m_kernel; }

    void showInfo(bool success, const QString& text) override
    {
        infos.append({success, text});
        if (onInfo)
            onInfo(success, text);
    }

    // Answers with the next of questionAnswers, else with the default button.
    QMessageBox::StandardButton question(QMessageBox::Icon icon, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        questions.append({icon, title, text, buttons, defaultButton});
        return questionAnswers.isEmpty() ? defaultButton : questionAnswers.takeFirst();
    }

    // Each file dialog takes the next of fileAnswers (an empty list or no answer: cancelled).
    QString openFileName(const QString& caption, const QString& path, const QString& filter) override
    {
        fileDialogs.append({FileDialogKind::Open, caption, path, filter, QString()});
        const QStringList answer = nextFileAnswer();
        return answer.isEmpty() ? QString() : answer.first();
    }
    QStringList openFileNames(const QString& caption, const QString& path, const QString& filter) override
    {
        fileDialogs.append({FileDialogKind::OpenMany, caption, path, filter, QString()});
        return nextFileAnswer();
    }
    QString saveFileName(const QString& caption, const QString& path, const QString& filter,
                         const QString& suffix) override
    {
        fileDialogs.append({FileDialogKind::Save, caption, path, filter, suffix});
        const QStringList answer = nextFileAnswer();
        return answer.isEmpty() ? QString() : answer.first();
    }

    QList<Info> infos;
    QList<Question> questions;
    QList<FileDialog> fileDialogs;
    QList<QMessageBox::StandardButton> questionAnswers;
    QList<QStringList> fileAnswers;
    // Called after a message is recorded, while the caller would still be in its modal box.
    std::function<void(bool success, const QString& text)> onInfo;

private:
    QStringList nextFileAnswer() { return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst(); }

    PKernel* m_kernel;
};

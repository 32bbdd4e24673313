#pragma once

// Why a box refused what the user typed, told once in a message box over the dialog (through the
// dialog's messages, see showOptionsMessage): right after the refusal, queued so that it never
// runs inside the key or focus handling that refused, or, when the user pressed OK before it was
// told, by OK, which it then holds once. A refusal the dialog closed over (Cancel) is not told: the
// box went back to what it had, and Cancel keeps nothing anyway.

#include <QPointer>
#include <QString>

class QAbstractSpinBox;

class BoxRefusal
{
public:
    explicit BoxRefusal(QAbstractSpinBox *box) : m_box(box) {}

    // Refuses with `text` (why, what the box takes and what it keeps).
    void refuse(const QString &text);
    // Whether a refusal is still untold; tells it now.
    bool take();
    // Tells a refusal still untold while the dialog is shown (the queued telling).
    void tellIfShown();
    // The last refusal (empty: none since typing began).
    QString text() const { return m_text; }
    // Typing begins again.
    void clear();

private:
    void tell();

    QPointer<QAbstractSpinBox> m_box;
    QString m_text;
    bool m_untold = false;
};

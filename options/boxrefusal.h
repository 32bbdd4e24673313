#pragma once

// Why a box refused what the user typed, told once in a message box over the dialog (through the
// dialog's messages, see showOptionsMessage), with the page that holds the box brought to the front
// and the focus put in the box: right after the refusal, queued so that it never runs inside the
// key or focus handling that refused, or, when the user pressed OK before it was told, by OK,
// which it then holds once. A refusal that comes of a press of the mouse elsewhere (on Cancel, on
// Calculate, in another box) waits until that click is over, so that no message takes the release
// from the button: a refusal the dialog closed over (Cancel) is not told, the box went back to
// what it had, and Cancel keeps nothing anyway.

#include <QPointer>
#include <QString>

class QAbstractSpinBox;

class BoxRefusal
{
public:
    explicit BoxRefusal(QAbstractSpinBox *box) : m_box(box) {}

    // While one lives, what is refused is refused as the focus leaves the box for `reason`.
    class Leaving
    {
    public:
        explicit Leaving(Qt::FocusReason reason);
        ~Leaving();
        Leaving(const Leaving &) = delete;
        Leaving &operator=(const Leaving &) = delete;

    private:
        bool m_was;
    };

    // Refuses with `text` (why, what the box takes and what it keeps).
    void refuse(const QString &text);
    // Whether a refusal is still untold; tells it now.
    bool take();
    // Tells a refusal still untold while the dialog is shown (the queued telling).
    void tellIfShown();
    // Whether the box takes no step now: a refusal made while a mouse button is held is untold and
    // the button still held (the box's own arrow held down repeats its step; the box stays at what
    // the refusal says it keeps).
    bool holdsSteps() const;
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

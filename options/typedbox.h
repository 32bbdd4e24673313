#pragma once

// What the option dialogs ask of every box the user types a value into (number, date and time
// boxes): to take what is still being typed, to tell a refusal the user has not seen, and to
// forget the steps taken so far (a box just filled shows what it read: stepping back goes no
// further than that).

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

class QEvent;

class TypedBox
{
public:
    virtual ~TypedBox() = default;

    // Takes what is being typed, as leaving the box would; false when it is refused.
    virtual bool commitTyping() = 0;
    // Whether a refusal is still untold (it is told now).
    virtual bool takeRefusal() = 0;
    // Tells a refusal still untold while the dialog is shown.
    virtual void tellRefusalIfShown() = 0;
    // Why the last value typed was refused (empty: nothing refused since typing began).
    virtual QString refusal() const = 0;
    // What the box shows now is where stepping back ends.
    virtual void forgetSteps() = 0;

    static TypedBox *of(QWidget *widget) { return dynamic_cast<TypedBox *>(widget); }

    // Marks the changes a box makes to itself (a step, a value shown again) while it lives, so that
    // its handlers tell them from a value set by anyone else.
    class OwnChange
    {
    public:
        explicit OwnChange(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
        ~OwnChange() { m_flag = m_was; }
        OwnChange(const OwnChange &) = delete;
        OwnChange &operator=(const OwnChange &) = delete;

    private:
        bool &m_flag;
        bool m_was;
    };
    // Takes what is being typed in every typed box of `dialog`; false, with the first refusal not
    // yet seen told, when a box refused (OK then keeps the dialog open).
    static bool commitAll(QWidget *dialog);

    // What is being typed is the user's until it is taken or refused: a box answers Qt's own events
    // (hidden with its page or a minimised window, shown again, its window no longer active, a
    // locale or style change) by writing its value again, and this puts the text typed back. Made
    // around the box's handling of an event; `typing`: whether the box is being typed in.
    class KeptText
    {
    public:
        KeptText(QLineEdit *line, bool typing, const QEvent *event);
        // After the event: the text as typed, where typing goes on and the event changed it.
        void putBack(bool typing) const;

    private:
        QPointer<QLineEdit> m_line;
        bool m_kept = false;
        QString m_text;
        int m_cursor = 0;
        int m_selectionStart = -1;
        int m_selectionLength = 0;
    };
    // The events that are the user's input (keys, the mouse, the wheel, a menu, an input method),
    // which may change what is typed; and the box's deletion.
    static bool isInput(const QEvent *event);
};

#pragma once

// The captions of an option dialog's form, collected while the form is built and set in one place
// through the translation function with the dialog's class name as context: window title, labels,
// group box titles, button texts, tab texts and combo items.

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>

#include <vector>

class OptionsTexts
{
public:
    explicit OptionsTexts(const char *context) : m_context(context) {}

    // `text` is the window title of a dialog, the title of a group box, the text of a label or
    // button; with `tabs`, the tab text of page `w` in them.
    void add(QWidget *w, const char *text, QTabWidget *tabs = nullptr) { m_captions.push_back({w, text, tabs}); }
    void items(QComboBox *combo, std::vector<const char *> texts) { m_items.push_back({combo, std::move(texts)}); }

    void apply() const
    {
        for (const Caption &c : m_captions) {
            const QString text = QCoreApplication::translate(m_context, c.text);
            if (c.tabs)
                c.tabs->setTabText(c.tabs->indexOf(c.widget), text);
            else if (auto *box = qobject_cast<QGroupBox *>(c.widget))
                box->setTitle(text);
            else if (auto *label = qobject_cast<QLabel *>(c.widget))
                label->setText(text);
            else if (auto *button = qobject_cast<QAbstractButton *>(c.widget))
                button->setText(text);
            else
                c.widget->setWindowTitle(text);
        }
        for (const Items &i : m_items) {
            const int current = i.combo->currentIndex();
            i.combo->clear();
            for (const char *text : i.texts)
                i.combo->addItem(QCoreApplication::translate(m_context, text));
            i.combo->setCurrentIndex(current < 0 ? 0 : current);
        }
    }

private:
    struct Caption
    {
        QWidget *widget;
        const char *text;
        QTabWidget *tabs;
    };
    struct Items
    {
        QComboBox *combo;
        std::vector<const char *> texts;
    };
    const char *m_context;
    std::vector<Caption> m_captions;
    std::vector<Items> m_items;
};

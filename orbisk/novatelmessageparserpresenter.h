#pragma once

#include <QList>
#include <QObject>

class INovatelMessageParserView;
class NovatelBinaryMessageParser;

// Hands every message the parser announces to each registered view, in the order added.
class NovatelMessageParserPresenter : public QObject
{
    Q_OBJECT
public:
    NovatelMessageParserPresenter(NovatelBinaryMessageParser *parser, QObject *parent = nullptr);

    void addView(INovatelMessageParserView *view);
    QList<INovatelMessageParserView *> views() const { return m_views; }

public slots:
    void parsingProcessFinished();

private:
    void showOnView(INovatelMessageParserView *view);

    NovatelBinaryMessageParser *m_parser;
    QList<INovatelMessageParserView *> m_views;
};

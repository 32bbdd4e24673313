/*
 * Connects the parser's finished signal to the registered views, handing each the parser's last
 * message in turn; without a parser, nothing is connected or shown.
 */
#include "orbisk/novatelmessageparserpresenter.h"

#include "orbisk/inovatelmessageparserview.h"
#include "orbisk/novatelbinarymessageparser.h"

NovatelMessageParserPresenter::NovatelMessageParserPresenter(NovatelBinaryMessageParser *parser,
                                                             QObject *parent)
    : QObject(parent)
    , m_parser(parser)
{
    if (m_parser) {
        connect(m_parser, &NovatelBinaryMessageParser::parsingProcessFinished, this,
                &NovatelMessageParserPresenter::parsingProcessFinished);
    }
}

void NovatelMessageParserPresenter::addView(INovatelMessageParserView *view)
{
    // A null view is ignored, and a view added twice still gets each message once.
    if (view && !m_views.contains(view))
        m_views.append(view);
}

void NovatelMessageParserPresenter::parsingProcessFinished()
{
    // A view may add views while it runs; walk a snapshot.
    const QList<INovatelMessageParserView *> views = m_views;
    for (INovatelMessageParserView *view : views)
        showOnView(view);
}

void NovatelMessageParserPresenter::showOnView(INovatelMessageParserView *view)
{
    if (!m_parser)
        return;
    // The view gets a reference to this local copy, which stays unchanged even if lastMessage is
    // replaced while the view runs.
    const QByteArray copy = m_parser->lastMessage;
    view->showBinaryMessage(copy);
}

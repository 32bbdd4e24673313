/*
 * Keeps a list of parsers, each with the handle of its own signal connection, so the reader's
 * messages go straight to the parser slots without passing through the dispatcher.
 */
#include "orbisk/binarymessagedispatcher.h"

#include "orbisk/binarymessageparser.h"
#include "orbisk/idatareader.h"

BinaryMessageDispatcher::BinaryMessageDispatcher(IDataReader *reader)
    : m_reader(reader)
{
}

BinaryMessageDispatcher::~BinaryMessageDispatcher()
{
    // The connections run between reader and parser, so they would outlast the dispatcher if not
    // cut here.
    for (const Entry &entry : std::as_const(m_entries))
        QObject::disconnect(entry.connection);
    m_entries.clear();
}

void BinaryMessageDispatcher::addParser(BinaryMessageParser *parser)
{
    if (!parser)
        return;
    // A second connection would hand the parser each message twice.
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.parser == parser)
            return;
    }
    QMetaObject::Connection connection;
    if (m_reader) {
        connection = QObject::connect(m_reader, &IDataReader::selectedNextPackage, parser,
                                      &BinaryMessageParser::parseBinaryMessage);
    }
    // With a null reader the parser is still listed, with an empty connection that disconnect
    // ignores.
    m_entries.append({parser, connection});
}

void BinaryMessageDispatcher::removeParser(BinaryMessageParser *parser)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).parser == parser) {
            QObject::disconnect(m_entries.at(i).connection);
            // addParser keeps entries unique, so the search can end here.
            m_entries.removeAt(i);
            return;
        }
    }
}

QList<BinaryMessageParser *> BinaryMessageDispatcher::parsers() const
{
    QList<BinaryMessageParser *> result;
    result.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        result.append(entry.parser);
    return result;
}

/*
 * Message delivery to a parser starts with addParser and lasts until removeParser or the
 * dispatcher's destruction; parsers are listed in the order they were added.
 */
#pragma once

#include <QList>
#include <QMetaObject>

class IDataReader;
class BinaryMessageParser;

// Connects one reader to any number of parsers. Owns neither.
class BinaryMessageDispatcher
{
public:
    explicit BinaryMessageDispatcher(IDataReader *reader);
    ~BinaryMessageDispatcher();

    // A copy would share the connection handles, so destroying one would cut off the other's
    // parsers.
    BinaryMessageDispatcher(const BinaryMessageDispatcher &) = delete;
    BinaryMessageDispatcher &operator=(const BinaryMessageDispatcher &) = delete;

    void addParser(BinaryMessageParser *parser);
    void removeParser(BinaryMessageParser *parser);

    QList<BinaryMessageParser *> parsers() const;

private:
    struct Entry
    {
        BinaryMessageParser *parser;
        QMetaObject::Connection connection;
    };

    IDataReader *m_reader;
    QList<Entry> m_entries;
};

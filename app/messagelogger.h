#pragma once

// Created by the entry point for the whole run. install() installs no message handler, so Qt's
// default message output stays in force.

#include <QObject>

class MessageLogger : public QObject
{
    Q_OBJECT
public:
    explicit MessageLogger(QObject* parent = nullptr);
    virtual void install();
};

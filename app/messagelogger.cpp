/*
 * A QObject that keeps no state; calling install() changes nothing.
 */
#include "app/messagelogger.h"

MessageLogger::MessageLogger(QObject* parent) : QObject(parent) {}

void MessageLogger::install() {}

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The stand-in LocalConnection class for ActionScript 3 movies (protocol.h): the window's
// connect, send and close, with the desktop player's errors and events.
namespace StandIn {

// The ABC block that defines the class for the endpoint given (in its package, protocol.h), which
// starts knowing that the names held are taken.
QByteArray block(const QString &endpoint, const QStringList &held);

} // namespace StandIn

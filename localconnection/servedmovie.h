#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a movie file becomes as it is served to the window's players, for their LocalConnection.
//
// The page says which connection names are held as it asks for a movie, a player's or one that a
// movie loads: it holds them here and gets a ticket, which the movie's request carries. Tickets
// cannot be guessed (a movie that asked for a ticket's request itself would take it), count once,
// and a ticket never used (its load was replaced) goes once enough newer ones came. However many
// the names, the request stays short; a request without a ticket gets a movie that knows of no
// names held until the page tells it.
namespace ServedMovie {

// The URL query item that carries a ticket.
inline constexpr char ticketQuery[] = "held";
// What the page asks, with the names held as a JSON array, before it asks for a player's movie:
// the answer is the ticket.
inline constexpr char askHeld[] = "quellara-held";

QString holdNames(const QStringList &names);
// The answer to askHeld.
QString answerHeld(const QString &names);

// The movie as the runtime gets it (movierewriter.h): empty when no player may have it. A
// rewritten movie larger than handedOnUncompressed comes compressed. Safe on any thread.
QByteArray prepare(const QByteArray &movie, const QString &ticket);
inline constexpr qsizetype handedOnUncompressed = qsizetype(8) * 1024 * 1024;

} // namespace ServedMovie

#include "servedmovie.h"

#include "initscript.h"
#include "movierewriter.h"
#include "protocol.h"
#include "standin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMutex>

#include <optional>

namespace ServedMovie {

namespace {

// Tickets to the names held, oldest first; movies are prepared on threads of their own.
QList<std::pair<QString, QStringList>> &heldNames()
{
    static QList<std::pair<QString, QStringList>> held;
    return held;
}
QMutex heldNamesLock;
constexpr qsizetype ticketsKept = 64;

// The names held for a ticket, taken; nullopt for a ticket never given or already used.
std::optional<QStringList> takeHeldNames(const QString &ticket)
{
    const QMutexLocker locked(&heldNamesLock);
    auto &held = heldNames();
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (held[i].first == ticket)
            return held.takeAt(i).second;
    }
    return std::nullopt;
}

} // namespace

QString holdNames(const QStringList &names)
{
    QString ticket = LocalConnectionProtocol::unguessable();
    const QMutexLocker locked(&heldNamesLock);
    auto &held = heldNames();
    held.append({ ticket, names });
    while (held.size() > ticketsKept)
        held.removeFirst();
    return ticket;
}

QString answerHeld(const QString &names)
{
    QStringList list;
    for (const auto &name : QJsonDocument::fromJson(names.toUtf8()).array())
        list.append(name.toString());
    return holdNames(list);
}

QByteArray prepare(const QByteArray &movie, const QString &ticket)
{
    // Every movie is an endpoint of its own, a player's or one that a movie loads. One of
    // ActionScript 1/2 that an ActionScript 1/2 movie loads shares its globals, and with them the
    // loader's init script, which its own then leaves as it is.
    const QStringList held = takeHeldNames(ticket).value_or(QStringList());
    const QString endpoint = LocalConnectionProtocol::newEndpoint();
    const MovieRewriter::Shims shims {
        [&](int version, MovieRewriter::Lengths lengths) {
            return InitScript::code(version, endpoint, held, lengths);
        },
        [&] { return StandIn::block(endpoint, held); },
        LocalConnectionProtocol::packageOf(endpoint).toLatin1(),
    };
    const QByteArray rewritten = MovieRewriter::rewrite(movie, shims);
    // A large movie goes on compressed again: the page and the runtime hold it once more each.
    return rewritten.size() > handedOnUncompressed && rewritten.size() > movie.size()
        ? Swf::compressMovie(rewritten)
        : rewritten;
}

} // namespace ServedMovie

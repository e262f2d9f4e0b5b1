#include "stagefacts.h"

#include "stageserver.h"

#include <moviestorage.h>
#include <protocol.h>
#include <servedmovie.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace StageFacts {

QByteArray script()
{
    namespace Lc = LocalConnectionProtocol;
    const QJsonObject facts {
        { "askStore", askStore },
        { "askForget", askForget },
        { "askHeld", askHeld },
        // Shared objects: the bound of a program folder's, in characters of keys and values.
        { "storageLimit", double(MovieStorage::limit) },
        // Movies: the path they are served under, and the query that carries the names held.
        { "moviesPath", QStringLiteral("/%1/").arg(QLatin1StringView(StageServer::moviesFolder)) },
        { "heldQuery", ServedMovie::ticketQuery },
        // LocalConnection (localconnection/protocol.h).
        { "lcPrefix", QString(Lc::commandPrefix) },
        { "lcCallback", QString(Lc::callbackName) },
        { "lcMaxArgumentBytes", Lc::maxArgumentsKB * 1024 },
        { "lcCopyDepth", Lc::copyDepth },
    };
    return "\"use strict\";\nwindow.stageFacts = new Proxy(Object.freeze("
        + QJsonDocument(facts).toJson(QJsonDocument::Compact)
        + "), {\n    get(facts, name) {\n        if (!Object.hasOwn(facts, name))\n"
          "            throw new Error(\"No stage fact \" + String(name));\n"
          "        return facts[name];\n    },\n});\n";
}

} // namespace StageFacts

#include "stagefacts.h"

#include "stageserver.h"

#include <protocol.h>
#include <storagepage.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace StageFacts {

QByteArray script()
{
    const QJsonObject facts {
        { "call",
          QJsonObject { { "storage", Call::storage },
                        { "end", Call::end },
                        { "create", Call::create },
                        { "geometry", Call::geometry },
                        { "visible", Call::visible },
                        { "load", Call::load },
                        { "stop", Call::stop },
                        { "remove", Call::remove },
                        { "focus", Call::focus },
                        { "windowSeen", Call::windowSeen } } },
        { "setting",
          QJsonObject { { "windowed", Setting::windowed },
                        { "menu", Setting::menu },
                        { "disablePopup", Setting::disablePopup },
                        { "disableCursor", Setting::disableCursor },
                        { "background", Setting::background },
                        { "renderer", Setting::renderer } } },
        { "said",
          QJsonObject { { "ready", Said::ready },
                        { "command", Said::command },
                        { "panicked", Said::panicked },
                        { "started", Said::started },
                        { "ended", Said::ended } } },
        { "ask", QJsonObject { { "sound", Ask::sound }, { "start", Ask::start } } },
        { "eventPrefix", eventPrefix },
        { "pageConsole", pageConsole },
        // Movies: the path they are served under.
        { "moviesPath", QStringLiteral("/%1/").arg(QLatin1StringView(StageServer::moviesFolder)) },
        { "storage", StoragePage::pageFacts() },
        { "localConnection", LocalConnectionProtocol::pageFacts() },
    };
    // Every object of the facts, however deep, throws on a name it does not have.
    return "\"use strict\";\nwindow.stageFacts = (function guard(facts) {\n"
           "    for (const [name, value] of Object.entries(facts)) {\n"
           "        if (value !== null && typeof value === \"object\" && !Array.isArray(value))\n"
           "            facts[name] = guard(value);\n"
           "    }\n"
           "    return new Proxy(Object.freeze(facts), {\n"
           "        get(frozen, name) {\n"
           "            if (!Object.hasOwn(frozen, name))\n"
           "                throw new Error(\"No stage fact \" + String(name));\n"
           "            return frozen[name];\n"
           "        },\n"
           "    });\n"
           "})("
        + QJsonDocument(facts).toJson(QJsonDocument::Compact) + ");\n";
}

} // namespace StageFacts

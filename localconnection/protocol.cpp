#include "protocol.h"

#include "servedmovie.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

namespace LocalConnectionProtocol {

QString unguessable()
{
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bits), sizeof bits).toHex());
}

QString newEndpoint()
{
    return QLatin1Char('e') + unguessable();
}

QString commandOf(const QString &endpoint, const char *word)
{
    return QString(commandPrefix) + endpoint + QLatin1Char('.') + QLatin1StringView(word);
}

QString callbackOf(const QString &endpoint)
{
    return QString(callbackName) + endpoint;
}

QString packageOf(const QString &endpoint)
{
    return QString(standInPackage) + QLatin1Char('.') + endpoint;
}

QString sendObjectName(const QString &endpoint)
{
    return QString(sendObjectPrefix) + endpoint;
}

QJsonObject pageFacts()
{
    QJsonArray reserved;
    for (const char *method : reservedMethods)
        reserved.append(QString::fromLatin1(method));
    return {
        { "prefix", QString(commandPrefix) },
        { "callback", QString(callbackName) },
        { "command",
          QJsonObject { { "hello", Command::hello },
                        { "connect", Command::connect },
                        { "close", Command::close },
                        { "send", Command::send } } },
        { "helloAvm2", helloAvm2 },
        { "callbackKind",
          QJsonObject { { "take", Callback::take },
                        { "taken", Callback::taken },
                        { "freed", Callback::freed },
                        { "lost", Callback::lost },
                        { "deliver", Callback::deliver },
                        { "status", Callback::status } } },
        { "level", QJsonObject { { "status", levelStatus }, { "error", levelError } } },
        { "kind",
          QJsonObject { { "array", Kind::array },
                        { "object", Kind::object },
                        { "date", Kind::date },
                        { "xml", Kind::xml },
                        { "e4x", Kind::e4x },
                        { "bytes", Kind::bytes },
                        { "reference", Kind::reference } } },
        { "stringMark", stringMark },
        { "reservedMethods", reserved },
        { "maxArgumentsKB", maxArgumentsKB },
        { "cost",
          QJsonObject {
              { "string", Cost::string }, { "value", Cost::value }, { "member", Cost::member } } },
        { "copyDepth", copyDepth },
        { "sendObject", QString(sendObjectPrefix) },
        // A movie comes knowing the names held (servedmovie.h).
        { "askHeld", ServedMovie::askHeld },
        { "heldQuery", ServedMovie::ticketQuery },
    };
}

} // namespace LocalConnectionProtocol

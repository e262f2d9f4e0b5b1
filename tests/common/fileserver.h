/*
 * Answers simple HTTP requests from a folder, driven by the socket signals of the Qt event loop.
 * Each arrival of data runs serve(), which keeps an unfinished request in a property of its socket
 * until head and body are complete. A POST is then passed to the callback, while any other method
 * is answered with a file or a 404.
 */
#pragma once

// Serves a folder over HTTP on the loopback, as a web server would for the browser; what is
// POSTed to it goes to a function of the caller's.
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class FileServer : public QTcpServer
{
public:
    using Posted = std::function<void(const QString &path, const QByteArray &body)>;

    explicit FileServer(const QString &root, Posted posted = {})
        : m_root(root)
        , m_posted(std::move(posted))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                // The socket is also the context object, so this connection goes away with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one, which callers can read from
        // serverPort().
        listen(QHostAddress::LocalHost);
    }

private:
    void serve(QTcpSocket *socket)
    {
        // A request comes whole before it is answered: its head, then as much body as it says.
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        // The blank line ends the head. Until it arrives, the bytes so far are stored and joined
        // to the next ones.
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            socket->setProperty("request", request);
            return;
        }
        const QByteArray head = request.left(headEnd);
        // Stays 0 without a Content-Length header, as in a usual GET, so the request is complete
        // once its head is.
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With headEnd 100 and length 20, a request of 110
        // bytes has 6 body bytes and waits for more.
        if (request.size() - headEnd - 4 < length) {
            socket->setProperty("request", request);
            return;
        }
        // Cleared so that the next request on the same connection starts afresh.
        socket->setProperty("request", QByteArray());
        const QList<QByteArray> words = head.split(' ');
        // The second word is the target; "/a.swf?x=1" becomes "/a.swf".
        QString path = QString::fromUtf8(words.value(1)).section('?', 0, 0);
        if (words.value(0) == "POST") {
            if (m_posted)
                m_posted(path, request.mid(headEnd + 4, length));
            socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // The path brings its own leading slash, so the root needs none at its end.
        QFile file(m_root + QDir::cleanPath(path));
        QByteArray type = "application/octet-stream";
        if (path.endsWith(".html"))
            type = "text/html";
        else if (path.endsWith(".js"))
            type = "text/javascript";
        else if (path.endsWith(".wasm"))
            type = "application/wasm";
        else if (path.endsWith(".swf"))
            type = "application/x-shockwave-flash";
        if (path.contains("..") || !file.open(QIODevice::ReadOnly)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const QByteArray body = file.readAll();
        // The connection stays open after the answer, so the browser needs Content-Length to know
        // where the body ends.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type
                      + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        socket->write(body);
    }
    QString m_root;
    Posted m_posted;
};

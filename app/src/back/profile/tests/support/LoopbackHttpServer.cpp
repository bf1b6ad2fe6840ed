/*
 * Serves prepared HTTP answers to tests from a second thread. The worker, the listening socket and
 * the connections live on m_thread, while tests set answers and read the log from their own
 * threads; m_lock guards these two shared containers. The worker gathers a request up to its blank
 * line, looks up the answer by path, which also logs it, and then sends, delays, withholds or
 * aborts. Start-up and shutdown run blocking calls on the server thread, because sockets must be
 * made and deleted where they live.
 */
#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// Lives on the server thread; reads requests and answers them.
class LoopbackHttpWorker : public QObject {
public:
    explicit LoopbackHttpWorker(LoopbackHttpServer* owner) : m_owner(owner) {}

    void onConnection(QTcpServer* server)
    {
        // One signal may stand for several waiting connections, so the loop takes them all.
        while (QTcpSocket* s = server->nextPendingConnection()) {
            // As children of the worker, the sockets are deleted together with the listening
            // socket in the destructor.
            s->setParent(this);
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

private:
    void onData(QTcpSocket* s)
    {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        // A request may arrive in pieces; until the blank line is there, the bytes stay buffered
        // for the next call.
        if (end < 0)
            return;
        // The request line is copied out before the buffer is removed, since removal ends the life
        // of what the reference points to. "GET /svc/hello HTTP/1.1" splits into three parts, and
        // the second is the path.
        const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_buffers.remove(s);
        const QString path = line.size() >= 2 ? QString::fromLatin1(line[1]) : QString();
        const LoopbackHttpServer::Answer a = m_owner->answerFor(path);
        if (a.closeAtOnce) {
            s->abort();
            s->deleteLater();
            return;
        }
        if (a.neverAnswer)
            return;
        // The client may hang up during the delay and the socket be deleted; the guarded pointer
        // is then null and nothing is sent.
        QPointer<QTcpSocket> socket(s);
        auto send = [socket, a] {
            if (!socket)
                return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason(a.status) + "\r\n";
            head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n";
            socket->write(head + a.body);
            // Closes only after the pending bytes have been written, so the answer arrives whole.
            socket->disconnectFromHost();
        };
        // A timer delays this answer without blocking the thread, so other connections are served
        // meanwhile.
        if (a.delayMs > 0)
            QTimer::singleShot(a.delayMs, s, send);
        else
            send();
    }

    LoopbackHttpServer* m_owner;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

LoopbackHttpServer::LoopbackHttpServer()
{
    // The thread must run before the blocking call below, which would otherwise wait forever. That
    // call also ensures that m_port is set when the constructor returns.
    m_thread.start();
    m_worker = new LoopbackHttpWorker(this);
    m_worker->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            m_server = new QTcpServer(m_worker);
            QObject::connect(m_server, &QTcpServer::newConnection, m_worker,
                             [this] { m_worker->onConnection(m_server); });
            if (m_server->listen(QHostAddress(QHostAddress::LocalHost), 0))
                m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The server and every connection go on their own thread, the worker
    // once that thread has ended.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            // A copy of the list is needed, because each deleted child removes itself from the
            // worker's own list.
            const QObjectList children = m_worker->children();
            qDeleteAll(children);
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

QString LoopbackHttpServer::url(const QString& path) const
{
    // The path is filled in last, so a percent sign with a digit in it is not taken for a
    // placeholder.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void LoopbackHttpServer::answer(const QString& path, const Answer& a)
{
    QMutexLocker lock(&m_lock);
    m_answers[path] = a;
}

void LoopbackHttpServer::answer(const QString& path, int status, const QByteArray& body)
{
    Answer a;
    a.status = status;
    a.body = body;
    answer(path, a);
}

LoopbackHttpServer::Answer LoopbackHttpServer::answerFor(const QString& path)
{
    QMutexLocker lock(&m_lock);
    // Logged before the lookup, so requests that get 404, silence or a closed connection are
    // counted too.
    m_log.append(path);
    if (m_answers.contains(path))
        return m_answers.value(path);
    Answer missing;
    missing.status = 404;
    missing.body = "not here";
    return missing;
}

QStringList LoopbackHttpServer::requests() const
{
    QMutexLocker lock(&m_lock);
    return m_log;
}

int LoopbackHttpServer::count(const QString& path) const
{
    QMutexLocker lock(&m_lock);
    return m_log.count(path);
}

void LoopbackHttpServer::clearLog()
{
    QMutexLocker lock(&m_lock);
    m_log.clear();
}

quint16 LoopbackHttpServer::unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 1;
    // The system chose a free port, and closing the probe releases it again. It is not reserved,
    // so use it soon.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

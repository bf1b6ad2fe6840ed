#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

class QTcpServer;
class LoopbackHttpWorker;

// A small HTTP server for tests: listens on 127.0.0.1 (port chosen by the
// system) on a thread of its own and answers each GET by its path with what
// the test set: status, body, a delay, no answer at all, or a closed
// connection. Unknown paths get 404. Every request's path is logged. The
// destructor stops the thread and drops all connections.
class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        bool neverAnswer = false; // accept, read, keep silent
        bool closeAtOnce = false; // accept, read, close without answering
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path (which starts with "/").
    QString url(const QString& path = QStringLiteral("/")) const;

    void answer(const QString& path, const Answer& a);
    void answer(const QString& path, int status, const QByteArray& body);

    // Paths of the requests received so far, in order.
    QStringList requests() const;
    int count(const QString& path) const;
    void clearLog();

    // A loopback port on which nothing listens.
    static quint16 unusedPort();

private:
    friend class LoopbackHttpWorker;
    Answer answerFor(const QString& path);

    mutable QMutex m_lock;
    QMap<QString, Answer> m_answers;
    QStringList m_log;
    QThread m_thread;
    LoopbackHttpWorker* m_worker = nullptr;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
};

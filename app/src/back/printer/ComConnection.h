#pragma once
// The thread of one connected printer: it owns the printer's transport, runs
// the queued commands, polls the status once a second and reports every
// outcome through signals. One object serves one connection.
#include "ComCmdQue.h"
#include "ComRecords.h"
#include "WaitEvent.h"
#include "com/ComDevices.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QThread>

#include <functional>
#include <string>

namespace com {
class Com;
}

struct ComConnectionInfo {
    bool isUsb = false;
    com::usb_dev usbDev{}; // bus number and device address identify it
    QString ip;
    unsigned short port = 0;
};

class ComConnection : public QThread {
    Q_OBJECT
public:
    // Makes the transport of a connection; logging goes to logDir. Tests put
    // scripted transports behind it.
    using TransportFactory = std::function<com::Com*(const ComConnectionInfo&, const std::string& logDir)>;
    static void setTransportFactory(TransportFactory factory);
    // A new, unconnected transport through the current factory; the
    // single-printer manager makes its transports here too.
    static com::Com* createTransport(const ComConnectionInfo& info, const std::string& logDir);

    explicit ComConnection(const com::usb_dev& device);
    ComConnection(const QString& address, unsigned short port);
    ~ComConnection() override;

    void connect();
    void disconnect();
    bool isSetDisconnect() const { return m_disconnect.get(); }
    bool isConnected();
    void getConnectionInfo(ComConnectionInfo& info) const { info = m_info; }
    void getProtocolVersion(QString& version);
    bool abortStartPrint();
    // Takes the command in every case; false (command deleted) without a
    // transport; true also when the queue drops it as a duplicate.
    bool putCmd(ComCmd* cmd, int priority, bool dupCheck);

    // Failures the loop survives: consecutive "failed to execute" replies,
    // and other failures of a network connection.
    static constexpr int kMaxCmdFailures = 10;
    static constexpr int kMaxNetworkFailures = 5;
    static constexpr int kMaxUsbFailures = 3;

signals:
    void connectFinished(bool succeed, bool occupied);
    void connectionError(const QString& msg);
    void connectStateChanged(bool connected);
    void disconnectFinished();
    void abortPrintDone(ComRet ret);
    void continePrintDone(ComRet ret);
    void pausePrintDone(ComRet ret);
    void sendGcodeDone(ComRet ret);
    void infoUpdated(ComInfo info);
    void posUpdated(ComPos pos);
    void printInfoUpdated(ComPrintInfo printInfo);
    void statusUpdated(ComStatus status);
    void popupUpdated(ComPopup popup);

protected:
    void run() override;

private:
    void init();
    void runCom();
    bool initConection(bool& occupied);
    bool initMachineState();
    bool cmdLoop();
    void checkStatus();
    int disposeRet(ComCmd* cmd, ComRet* ret);
    void uninitConnection();

    com::Com* m_com = nullptr;
    ComConnectionInfo m_info;
    std::string m_logDir; // transport log files
    QMutex m_comLock;
    WaitEvent m_disconnect{false};
    ComCmdQue m_queue;
    QElapsedTimer m_pollClock;
};

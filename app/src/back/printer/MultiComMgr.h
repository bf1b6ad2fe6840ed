#pragma once
// The registry of the printers the program is connected to at once: one
// connection thread per printer, an id per connection (never reused), the
// last data each printer reported, and the connections' signals passed on
// with their id. Lives on the user-interface thread.
#include "ComConnection.h"
#include "ComRecords.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

class ComCmd;

class MultiComMgr : public QObject {
    Q_OBJECT
public:
    MultiComMgr();
    ~MultiComMgr() override;
    static MultiComMgr* instance(); // the program's registry (Singleton)

    int openConnection(const com::usb_dev& device);
    int openConnection(const QString& address, unsigned short port);
    bool closeConnection(int id);
    bool closeAllConnection();
    bool isCloseAll() const;
    // Cancels running uploads, asks every connection to end and waits for
    // each thread at most ms; a thread still running is kept, never destroyed.
    void exit(int ms);

    bool getConnectionInfo(int id, ComConnectionInfo& info) const;
    int getConnectionCnt() const { return int(m_byId.size()); }
    int getCurrentConnection() const { return m_currentId; }
    bool setCurrentConnection(int id);
    void getReadyConnections(std::vector<int>& ids) const;
    bool isConnected(int id) const { return m_byId.count(id) > 0; }
    bool isConnected(const com::usb_dev& device, int& id) const;
    bool isConnected(const QString& address, unsigned short port, int& id) const;
    QString getConnectionDescription(int id) const;
    QString getConnectionName(int id) const;
    QString getProtocolVersion(int id) const;
    bool abortStartPrint(int id);
    bool putCmd(int id, ComCmd* cmd);
    bool putCmdCurrent(ComCmd* cmd) { return putCmd(m_currentId, cmd); }
    ComDat& dat(int id, bool* found = nullptr);
    ComDat& datCurrent(bool* found = nullptr);

signals:
    void connectFinished(int id, bool succeed, bool occupied);
    void connectionError(int id, const QString& msg);
    void connectStateChanged(int id, bool connected);
    void currentConnectionChanged(int id);
    void disconnectFinished(int id);
    void abortPrintDone(int id, ComRet ret);
    void continePrintDone(int id, ComRet ret);
    void pausePrintDone(int id, ComRet ret);
    void sendGcodeDone(int id, ComRet ret);
    void datInfoUpdated(int id);
    void datPosUpdated(int id);
    void datPrintInfoUpdated(int id);
    void datStatusUpdated(int id);
    void datPopupUpdated(int id);
    void datTaskStatusChanged(int id);
    void datInfoUpdatedCurrent();
    void datPosUpdatedCurrent();
    void datPrintInfoUpdatedCurrent();
    void datStatusUpdatedCurrent();
    void datPopupUpdatedCurrent();

private:
    int registerConnection(std::shared_ptr<ComConnection> connection);
    int idOf(QObject* sender) const;
    QString describe(int id) const;
    void remove(int id);
    void markReceiving(int id);
    void onThreadFinished(ComConnection* connection);

    int m_nextId = 0;
    int m_currentId = -1;
    std::map<int, std::shared_ptr<ComConnection>> m_byId;
    std::map<const ComConnection*, int> m_idOf;
    std::map<int, ComDat> m_dat;
    std::set<int> m_ready;
    // Connections that left the registry and whose threads are ending: they
    // are deleted when their thread reports `finished`, and a late error of
    // theirs still reaches the panels under their id.
    struct Retiring {
        std::shared_ptr<ComConnection> connection;
        int id;
        QString description;
    };
    std::map<const ComConnection*, Retiring> m_retiring;
};

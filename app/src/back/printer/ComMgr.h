#pragma once
// The single-printer manager: one long-lived thread that waits for a connect
// request, connects the printer, reads its state, runs the queued commands
// with a status poll once a second (reconnecting a network printer that
// stops answering) and, once the connection is over, waits again.
// ComDatMgr keeps the last data the manager reported.
#include "ComCmdQue.h"
#include "ComConnection.h"
#include "ComRecords.h"
#include "FirmwareUpdate.h"
#include "WaitEvent.h"
#include "com/Com.h"
#include "com/ComDevices.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class ComMgr : public QThread {
    Q_OBJECT
public:
    // Starts the thread; the single instance lives to the end of the run.
    ComMgr();
    static ComMgr* instance();

    // False while a printer is connected or a connect is under way;
    // otherwise records the target and wakes the thread.
    bool connect(const com::usb_dev& device);
    bool connect(const QString& address, unsigned short port);
    // False without a connected printer; otherwise asks the loop to end.
    bool disconnect();
    bool isConnect();
    // Copies the last requested USB device (always); true when a USB
    // printer is connected.
    bool isConnectUsb(com::usb_dev& device);
    com::com_errno listDev(std::vector<com::usb_dev>& devices);
    com::com_errno listDev(std::vector<com::serial_dev>& devices);
    // Takes the command in every case; false (command deleted) without a
    // connected printer; true also when the queue drops it as a duplicate.
    bool putCmd(ComCmd* cmd, int priority, bool dupCheck);
    // Makes a running upload end with code 15.
    void abortStartPrint();
    // The USB firmware update (updateUsbFirmware); 1 at once while a
    // printer is connected or being connected.
    int updateFirmware(const QString& file, int productId, FirmwareProgressFn progress, void* user);
    // Ends the connection and the thread; waits at most ms. True when the
    // thread has ended.
    bool exit(int ms);

    // Tuning the tests shorten: the pause before a reconnect in steps of
    // 250 ms (12), and the command time-out set at each connect (3000 ms).
    void setReconnectPauseSteps(int steps) { m_pauseSteps = steps; }
    void setCommandTimeout(int ms) { m_cmdTimeout = ms; }

    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kLoopWaitMs = 250;
    static constexpr int kMaxFailures = 3;
    static constexpr int kMaxReconnects = 5;

signals:
    void comErrored(const QString& msg);
    void connectChanged(bool connect);
    void connectDone(bool succeed);
    void connectErrored(const QString& msg);
    void disconnectDone();
    void infoUpdated(ComInfo info);
    void posUpdated(ComPos pos);
    void printInfoUpdated(ComPrintInfo printInfo);
    void statusUpdated(ComStatus status);
    void popupUpdated(ComPopup popup);

protected:
    void run() override;

private:
    void runCom();
    bool initCom();
    bool connectInit(com::Com* com);
    bool cmdLoop();
    void checkStatus();
    bool disposeRet(ComRet* ret);
    void releaseCom();
    void setIdle();

    com::Com* m_com = nullptr;   // published only while connected
    ComConnectionInfo m_target;  // the last request; guarded by m_lock
    bool m_busy = false;         // a request is pending or served; m_lock
    std::string m_logDir;
    WaitEvent m_connectReq{false};
    WaitEvent m_disconnectReq{false};
    QMutex m_lock;
    ComCmdQue m_queue;
    QElapsedTimer m_pollClock;
    std::atomic<bool> m_exit{false};
    std::atomic<int> m_pauseSteps{12};
    std::atomic<int> m_cmdTimeout{3000};
};

// The last data of the single-printer manager. Lives on the manager's thread
// and follows its five data signals; reading is safe from any thread.
class ComDatMgr : public QObject {
    Q_OBJECT
public:
    ComDatMgr();
    static ComDatMgr* instance();

    ComInfo info() const;
    ComPos pos() const;
    ComPrintInfo printInfo() const;
    ComStatus status() const;
    ComPopup popup() const;

    // What switches the program's current printer model to the connected
    // printer's; called on the user-interface thread. The default makes the
    // model the current one of the settings' history.
    static void setMachineSwitch(std::function<void(int machineId)> fn);

public slots:
    void onInfoUpdated(ComInfo info);
    void onPosUpdated(ComPos pos);
    void onPrintInfoUpdated(ComPrintInfo printInfo);
    void onStatusUpdated(ComStatus status);
    void onPopupUpdated(ComPopup popup);

signals:
    void infoUpdated();
    void posUpdated();
    void printInfoUpdated();
    void statusUpdated();
    void popupUpdated();

private:
    mutable QMutex m_mutex;
    ComInfo m_info;
    ComPos m_pos;
    ComPrintInfo m_printInfo;
    ComStatus m_status;
    ComPopup m_popup;
};

#pragma once
// Sends one sliced file to several connected printers: at most five uploads
// at a time, the rest waiting for a free place, one outcome per printer.
#include "ComRecords.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class MultiComMgr;

struct MultiCmdExecInfo {
    int code = 0;
    QSet<int> skipped;
    QSet<int> succeeded;
    QSet<int> failed;
    QSet<int> cancelled;
};
Q_DECLARE_METATYPE(MultiCmdExecInfo)

class MultiSendMgr : public QObject {
    Q_OBJECT
public:
    explicit MultiSendMgr(MultiComMgr* registry = nullptr);
    ~MultiSendMgr() override;
    static MultiSendMgr* instance(); // the program's sender (Singleton)

    // The printer model files are sent for; by default the one chosen in the
    // settings. The shared user-interface state registers itself here.
    static void setCurrentMachineSource(std::function<int()> source);

    bool sendMultiGcode(const QList<int>& ids, const QString& filePath, const QString& fileName,
                        bool startPrint);
    void abortMultiSend(int id);
    bool isBusy() const { return !m_running.isEmpty(); }
    static void updateCall(int percent, float speed, void* user);
    bool sendWaitConnection();

    static constexpr int kMaxRunning = 5;

signals:
    void sendMultiGcodeStart();
    void sendMultiGcodeDone(const MultiCmdExecInfo& info);
    void sendPrecentChanged(int id, int precent, float speed);

public slots:
    void onConnectStateChanged(int id, bool connected);
    void onSendGcodeDone(int id, ComRet ret);

private:
    bool startUpload(int id);
    void finishIfIdle();
    // A printer whose part of a multi-send is over: a delivered file counts
    // 100 in the combined percentage; one that failed, was cancelled or
    // skipped leaves it, so it cannot hold the bar short of the end.
    void settleProgress(int id, bool delivered);
    static int combinedPercent(); // under m_mutex

    MultiComMgr* m_registry;
    bool m_startPrint = false;
    QString m_filePath;
    QString m_fileName;
    QList<int> m_waiting;
    QSet<int> m_running;
    MultiCmdExecInfo m_info;

    static QMutex m_mutex;
    static bool m_multiSend;
    static QMap<int, int> m_id_percent;
    static MultiSendMgr* s_reporter; // the sender whose progress updateCall reports
};

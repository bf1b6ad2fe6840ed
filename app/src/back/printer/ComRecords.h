#pragma once
// What a printer command brings back. The records travel by value in queued
// signals between the printers' connection threads and the user interface.
#include <QMetaType>
#include <QString>

#include <string>

class ComRet {
public:
    virtual ~ComRet() = default;
    int code = 0; // a com::com_errno
};

class ComInfo : public ComRet {
public:
    int machineId = 0; // -1 when no catalogue record matches
    QString machineType;
    QString machineName;
    QString firmware;
    QString serialNumber;
    float x = 0, y = 0, z = 0;
    int toolCount = 0;
    bool updateFlag = false;
    float printerTime = 0;
};

class ComStatus : public ComRet {
public:
    bool xStop = false, yStop = false, zStop = false, sFlag = false;
    QString currentFile;
    // 0 ready, 1 busy, 2 error, 3 homing, 4 paused, 5 waiting, 6 printing;
    // the registry uses 7 for a printer receiving a file.
    int state = 0;
};

class ComPos : public ComRet {
public:
    float x = 0, y = 0, z = 0, a = 0, b = 0;
};

class ComPrintInfo : public ComRet {
public:
    int percent = 0;
};

class ComPopup : public ComRet {
public:
    int percent = 0;
    std::string subject;
};

// The last known data of one printer.
struct ComDat {
    ComInfo info;
    ComPos pos;
    ComPrintInfo printInfo;
    ComStatus status;
    ComPopup popup;
};

Q_DECLARE_METATYPE(ComRet)
Q_DECLARE_METATYPE(ComInfo)
Q_DECLARE_METATYPE(ComStatus)
Q_DECLARE_METATYPE(ComPos)
Q_DECLARE_METATYPE(ComPrintInfo)
Q_DECLARE_METATYPE(ComPopup)

// Registers the records under their own names; done before any connection
// thread starts.
void registerComRecordTypes();

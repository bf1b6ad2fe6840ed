#pragma once
// Everything the program asks of a printer is a command object, executed on
// the printer's connection thread against its transport.
#include "ComRecords.h"

#include <QObject>
#include <QString>

#include <string>

namespace com {
class Com;
}

class ComCmd {
public:
    virtual ~ComCmd() = default;
    // Runs the command; the result is the command's own record.
    virtual ComRet* exec(com::Com* com) = 0;
    // Same concrete class (contents do not matter).
    virtual bool isDup(ComCmd* other);

    static int defTimeout; // ms, for every query and print-control command
};

class ComGetInfo : public ComCmd {
public:
    ComRet* exec(com::Com* com) override;
    ComInfo m_ret;
};

class ComGetPos : public ComCmd {
public:
    ComRet* exec(com::Com* com) override;
    ComPos m_ret;
};

class ComGetPrintInfo : public ComCmd {
public:
    ComRet* exec(com::Com* com) override;
    ComPrintInfo m_ret;
};

class ComGetStatus : public ComCmd {
public:
    ComRet* exec(com::Com* com) override;
    ComStatus m_ret;
};

class ComGetPopup : public ComCmd {
public:
    ComRet* exec(com::Com* com) override;
    ComPopup m_ret;
};

class ComAbortPrint : public ComCmd {
public:
    ComRet* exec(com::Com* com) override;
    ComRet m_ret;
};

class ComContinuePrint : public ComCmd {
public:
    ComRet* exec(com::Com* com) override;
    ComRet m_ret;
};

class ComPausePrint : public ComCmd {
public:
    ComRet* exec(com::Com* com) override;
    ComRet m_ret;
};

class ComStopJog : public ComCmd {
public:
    ComRet* exec(com::Com* com) override;
    ComRet m_ret;
};

class ComRename : public ComCmd {
public:
    ComRename(const std::string& name, int timeout) : m_name(name), m_timeout(timeout) {}
    ComRet* exec(com::Com* com) override;
    ComRet m_ret;

private:
    std::string m_name;
    int m_timeout;
};

class ComClosePopup : public ComCmd {
public:
    ComClosePopup(const std::string& subject, const std::string& answer, int timeout)
        : m_subject(subject), m_answer(answer), m_timeout(timeout) {}
    ComRet* exec(com::Com* com) override;
    ComRet m_ret;

private:
    std::string m_subject;
    std::string m_answer;
    int m_timeout;
};

class ComReconnect : public QObject, public ComCmd {
    Q_OBJECT
public:
    explicit ComReconnect(int timeout) : m_timeout(timeout) {}
    ComRet* exec(com::Com* com) override;
    ComRet m_ret;

private:
    int m_timeout;
};

// Uploads a file (and optionally starts printing it), reporting its course
// through signals. Exactly one of execAborted/execErrored (or neither, on
// success) comes before execStoped.
class ComStartPrint : public QObject, public ComCmd {
    Q_OBJECT
public:
    using ProgressFn = void (*)(int, float, void*);
    ComStartPrint(const QString& localFile, const QString& fileName, bool startPrint,
                  ProgressFn progress, void* user);
    ~ComStartPrint() override;
    ComRet* exec(com::Com* com) override;
    bool executed() const { return m_executed; }
    ComRet m_ret;

signals:
    void execStarted();
    void execAborted();
    void execErrored(const QString& description);
    void execStoped();

private:
    QString m_localFile;
    QString m_fileName;
    bool m_startPrint;
    ProgressFn m_progress;
    void* m_user;
    bool m_executed = false;
};

#pragma once

#include <QMetaType>
#include <QString>

// Progress of a running task; percent -1 means a step has begun and no
// percentage is known yet.
struct TaskStatus {
    int percent = 0;
    QString text;
};

// Outcome of a failed task. code 0 means no error; detail carries extra
// information for the initiator (the output path of a failed slicing job).
struct TaskError {
    int code = 0;
    QString message;
    QString detail;
};

Q_DECLARE_METATYPE(TaskStatus)
Q_DECLARE_METATYPE(TaskError)

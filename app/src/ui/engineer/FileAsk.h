#pragma once

#include <QString>

#include <functional>

class QWidget;

// The open and save file questions of the material dialogs (parent, caption,
// start folder or proposed name, filter; an empty answer means cancelled).
// The defaults are Qt's file dialogs; tests answer instead.
struct FileAsk {
    using Ask = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    Ask open;
    Ask save;

    static FileAsk standard();
};

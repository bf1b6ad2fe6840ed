#include "ClosingGate.h"

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <atomic>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> g_closing{false};

struct Cut {
    QPointer<QObject> source;
    QPointer<QObject> receiver;
};

// The receiver and everything below it, where a window's panels and
// dialogs live, and every other widget: a tool column embedded in the 3D
// view's scene has no parent, nor has a dialog opened without one. The back
// end has no widgets.
void cut(const Cut& c)
{
    if (!c.source || !c.receiver)
        return;
    QSet<QObject*> receivers{c.receiver};
    for (QObject* child : c.receiver->findChildren<QObject*>())
        receivers.insert(child);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* w : QApplication::allWidgets())
            receivers.insert(w);
    for (QObject* r : receivers)
        QObject::disconnect(c.source, nullptr, r, nullptr);
}

struct CloseAction {
    QPointer<QObject> context;
    std::function<void()> action;
};

// Both lists belong to the GUI thread.
std::vector<Cut>& cuts()
{
    static std::vector<Cut> list;
    return list;
}

std::vector<CloseAction>& closeActions()
{
    static std::vector<CloseAction> actions;
    return actions;
}

}  // namespace

namespace closinggate {

void begin()
{
    if (g_closing.exchange(true))
        return;
    for (const Cut& c : std::exchange(cuts(), {}))
        cut(c);
    for (const CloseAction& a : std::exchange(closeActions(), {}))
        if (a.context)
            a.action();
}

bool closing()
{
    return g_closing.load();
}

void cutAtClose(QObject* source, QObject* receiver)
{
    const Cut c{source, receiver};
    if (closing())
        cut(c);
    else
        cuts().push_back(c);
}

void atClose(QObject* context, std::function<void()> action)
{
    if (closing()) {
        action();
        return;
    }
    closeActions().push_back({context, std::move(action)});
}

}  // namespace closinggate

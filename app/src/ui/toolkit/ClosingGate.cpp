#include "ClosingGate.h"

#include <QObject>
#include <QPointer>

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
// dialogs live.
void cut(const Cut& c)
{
    if (!c.source || !c.receiver)
        return;
    QObject::disconnect(c.source, nullptr, c.receiver, nullptr);
    for (QObject* child : c.receiver->findChildren<QObject*>())
        QObject::disconnect(c.source, nullptr, child, nullptr);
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

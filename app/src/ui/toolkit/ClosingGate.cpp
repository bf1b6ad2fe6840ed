#include "ClosingGate.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> g_closing{false};

struct CloseAction {
    QPointer<QObject> context;
    std::function<void()> action;
};

// Both lists belong to the GUI thread.
std::vector<QPointer<QObject>>& cutSources()
{
    static std::vector<QPointer<QObject>> sources;
    return sources;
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
    for (const QPointer<QObject>& source : std::exchange(cutSources(), {}))
        if (source)
            QObject::disconnect(source, nullptr, nullptr, nullptr);
    for (const CloseAction& a : std::exchange(closeActions(), {}))
        if (a.context)
            a.action();
}

bool closing()
{
    return g_closing.load();
}

void cutAtClose(QObject* source)
{
    if (closing()) {
        QObject::disconnect(source, nullptr, nullptr, nullptr);
        return;
    }
    cutSources().emplace_back(source);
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

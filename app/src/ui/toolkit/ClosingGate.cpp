#include "ClosingGate.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>

namespace {

std::atomic<bool> g_closing{false};

// An event filter of the application object sees every event for an object
// of the GUI thread before the object does. Queued signal deliveries and
// queued invocations arrive as MetaCall events; timers, painting and the
// window's own teardown are other kinds and go on as usual.
class QueuedCallDrop : public QObject {
public:
    explicit QueuedCallDrop(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::MetaCall; }
};

}  // namespace

namespace closinggate {

void begin()
{
    if (g_closing.exchange(true))
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new QueuedCallDrop(app));
}

bool closing()
{
    return g_closing.load();
}

}  // namespace closinggate

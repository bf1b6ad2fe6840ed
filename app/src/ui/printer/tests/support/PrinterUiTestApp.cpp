/*
 * Prepares the application for the printer panel tests and links fake printers to the shared
 * connection registry. ConnectedFakes starts a fake per name and opens its connection, and on
 * destruction drops the connections before stopping the fakes. Both directions depend on waitFor,
 * which keeps the event loop running so that the registry's signals arrive during a wait. Tests
 * check ok() before using ids.
 */
#include "PrinterUiTestApp.h"

#include "ConfigResources.h"
#include "MultiComMgr.h"
#include "MultiSendMgr.h"
#include "PrinterUiResources.h"
#include "support/ToolkitTestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

void ensurePrinterUiApp()
{
    ensureToolkitApp();
    initPrinterUiResources();
    initConfigResources();
    MultiSendMgr::setCurrentMachineSource([] { return 20; });
}

bool waitFor(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        // A predicate that stays false turns this into a plain delay with events processed.
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

ConnectedFakes::ConnectedFakes(const std::vector<std::string>& names, const std::string& machineType)
{
    MultiComMgr* reg = MultiComMgr::instance();
    QSignalSpy up(reg, &MultiComMgr::connectStateChanged);
    for (const std::string& n : names) {
        comfake::FakeConfig cfg;
        cfg.machineName = n;
        cfg.machineType = machineType;
        cfg.serialNumber = "SN-" + n;
        m_fakes.push_back(std::make_unique<comfake::FakePrinter>(cfg));
        // Leaves m_ok false, with fewer ids than names.
        if (!m_fakes.back()->start())
            return;
        m_ids.push_back(reg->openConnection("127.0.0.1", m_fakes.back()->port()));
    }
    // Two names need two state changes within 8 s, then two ready connections within 5 s.
    m_ok = waitFor([&] { return up.count() >= int(names.size()); }, 8000)
           && waitFor([&] {
                  std::vector<int> ready;
                  reg->getReadyConnections(ready);
                  return ready.size() >= names.size();
              }, 5000);
}

void ConnectedFakes::drop(int i)
{
    MultiComMgr* reg = MultiComMgr::instance();
    const int id = m_ids[size_t(i)];
    if (reg->closeConnection(id))
        waitFor([&] { return !reg->isConnected(id); }, 5000);
}

ConnectedFakes::~ConnectedFakes()
{
    for (size_t i = 0; i < m_ids.size(); ++i)
        drop(int(i));
    waitFor([] { return false; }, 50);
    for (auto& f : m_fakes)
        f->stop();
}

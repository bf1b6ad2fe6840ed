#pragma once
// Test support of the printer panels: the application with the toolkit's
// and the panels' images, and fake printers connected to the program's
// registry for the length of a test.
#include "FakePrinter.h"

#include <QString>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

void ensurePrinterUiApp();

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Runs the event loop until pred holds or ms pass.
bool waitFor(const std::function<bool()>& pred, int ms);

// Fake printers on loopback, each connected to MultiComMgr::instance();
// everything is closed and stopped at the end of the scope.
class ConnectedFakes {
public:
    // One fake per name, all of model type (the catalogue machine type text).
    explicit ConnectedFakes(const std::vector<std::string>& names,
                            const std::string& machineType = "Brenthaval Lirra Ultra");
    ~ConnectedFakes();
    bool ok() const { return m_ok; }
    int id(int i) const { return m_ids[size_t(i)]; }
    comfake::FakePrinter& fake(int i) { return *m_fakes[size_t(i)]; }
    std::vector<int> ids() const { return m_ids; }
    // Closes connection i and waits until the registry let it go.
    void drop(int i);

private:
    std::vector<std::unique_ptr<comfake::FakePrinter>> m_fakes;
    std::vector<int> m_ids;
    bool m_ok = false;
};

/*
 * Drives the shared ComMgr instance against a FakePrinter on the local host. SetUp prepares the
 * application, the manager and the fake; connectFake() then runs the event loop until the signals
 * noted by Course have arrived. TearDown ends the connection, because the manager outlives the
 * test.
 */
#pragma once
// The single-printer manager's tests: a fixture with a fake printer and the
// manager's end-of-connection signals in arrival order.
#include "ComMgr.h"
#include "FakePrinter.h"
#include "support/PrinterTestApp.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

struct Course {
    QStringList names;
    // Context of the connections below: when it is destroyed Qt drops them, so the manager cannot
    // call a lambda whose Course is gone.
    QObject ctx;
    Course()
    {
        ComMgr* m = ComMgr::instance();
        QObject::connect(m, &ComMgr::connectDone, &ctx, [this](bool ok) { names << QString("done(%1)").arg(ok); });
        QObject::connect(m, &ComMgr::connectChanged, &ctx, [this](bool up) { names << QString("changed(%1)").arg(up); });
        QObject::connect(m, &ComMgr::connectErrored, &ctx, [this](const QString& t) { names << "errored:" + t; });
        QObject::connect(m, &ComMgr::disconnectDone, &ctx, [this] { names << "disconnected"; });
    }
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensurePrinterTestApp();
        m = ComMgr::instance();
        m->setCommandTimeout(3000);
        m->setReconnectPauseSteps(12);
        ASSERT_TRUE(fake.start());
    }
    void TearDown() override
    {
        // Waits for the signal just when disconnect() reports true; the second wait checks the
        // manager's own state.
        if (m->disconnect())
            waitUntil([&] { return course.names.contains("changed(0)"); }, 5000);
        waitUntil([&] { return !m->isConnect(); }, 5000);
    }
    void connectFake()
    {
        ASSERT_TRUE(m->connect("127.0.0.1", fake.port()));
        ASSERT_TRUE(waitUntil([&] { return course.names.contains("changed(1)"); }, 8000));
        // Compares the whole list, so connectDone must precede connectChanged and the course must
        // have been empty before.
        ASSERT_EQ(course.names, QStringList({"done(1)", "changed(1)"}));
    }
    int count(const std::string& line)
    {
        const auto lines = fake.receivedLines();
        return int(std::count(lines.begin(), lines.end(), line));
    }

    ComMgr* m = nullptr;
    comfake::FakePrinter fake;
    Course course;
};

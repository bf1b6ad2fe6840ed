// A remembered engineer-mode permission, met at start-up: the program starts
// as main starts it, from the program folder the build makes, with a
// settings file the test writes. A stored expiry that is still valid (today
// included) shows the engineer button of the slicing mode without asking for
// the password; an expired or malformed one leaves it hidden and is erased
// from the settings, whatever the settings made of it (a hand-edited value
// with a comma is read back as a list); without one nothing is stored.
//
// The settings manager and the shared state are made once per process, so
// every start runs in a child process of its own.

#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "OverlayMenu.h"
#include "Startup.h"
#include "support/ProgramSteps.h"

#include "AddMaterialDlg.h"
#include "ConfigMgr.h"
#include "EngineerModeAccess.h"
#include "MsgDlg.h"
#include "ToolRules.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString encoded(const QString& text) { return QString::fromLatin1(text.toLocal8Bit().toBase64()); }

QString dayText(int fromToday) { return QDate::currentDate().addDays(fromToday).toString("yyyy-MM-dd"); }

// Starts the program with the given stored expiry, chooses a material in
// the menu bar, opens the slicing mode, closes the window, reports on
// standard error and ends the process.
[[noreturn]] void startWith(const QString& stored)
{
    const QString key = QStringLiteral("engineerMode/engineerModeExpireTime");
    QTemporaryDir root;
    QDir().mkpath(root.filePath("home/.Solvandrel"));
    QDir().mkpath(root.filePath("tmp"));
    const QString file = root.filePath("home/.Solvandrel/config");
    {
        QFile cfg(file);
        cfg.open(QIODevice::WriteOnly);
        cfg.write("version=1.2.0\n[general_]\nautoCheckUpdate=false\nmaximumStartup=false\n"
                  "[engineerMode]\nengineerModeExpireTime="
                  + stored.toLatin1() + "\n");
    }
    // Compared as the settings read it: a list stays a list.
    const QVariant storedBefore = QSettings(file, QSettings::IniFormat).value(key);
    qputenv("HOME", root.filePath("home").toUtf8());
    qputenv("TMPDIR", root.filePath("tmp").toUtf8());

    int prompts = 0;
    const AddMaterialDlg::Responder before =
        AddMaterialDlg::setResponder([&](const AddMaterialDlg::Request&, QString&) {
            ++prompts;
            return std::make_pair(2, false);
        });
    ScopedMsgResponder boxes([](const MsgRequest&) { return 1; });
    bool ready = false;
    bool shown = false;
    std::fflush(stdout);
    const int console = dup(1);
    int argc = 1;
    char name[] = "Solvandrel";
    char* argv[] = {name, nullptr};
    runProgram(argc, argv, [&](MainWindow& w) {
        QTimer::singleShot(0, &w, [&] {
            ready = chooseMaterialInMenuBar(*w.menuBar()).ready;
            click(w.menuBar()->modeButton(3));
            shown = w.overlayMenu()->toolWidget(TbEngineer)->isVisible();
            w.close();
        });
    });
    std::fflush(stdout);
    dup2(console, 1);
    close(console);
    AddMaterialDlg::setResponder(before);

    const QVariant after = QSettings(file, QSettings::IniFormat).value(key);
    const bool erased = after.userType() == QMetaType::QString && after.toString().isEmpty();
    std::fprintf(stderr, "material %s, button %s, prompts %d, stored %s\n", ready ? "ready" : "missing",
                 shown ? "shown" : "hidden", prompts,
                 after == storedBefore ? "kept" : erased ? "erased" : "changed");
    std::fflush(stderr);
    root.remove();
    std::_Exit(0);
}

struct Case {
    const char* what;
    QString stored;
    const char* seen;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class EngineerAccess : public ::testing::TestWithParam<Case> {};

TEST_P(EngineerAccess, AtStartUp)
{
    // The start re-runs this test in a fresh process up to the statement.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(startWith(GetParam().stored), ::testing::ExitedWithCode(0),
                std::string("material ready, ") + GetParam().seen);
}

// A permission holds through its whole stored day.
INSTANTIATE_TEST_SUITE_P(
    RememberedPermission, EngineerAccess,
    ::testing::Values(Case{"ValidForWeeks", encoded(dayText(20)), "button shown, prompts 0, stored kept"},
                      Case{"ValidThroughToday", encoded(dayText(0)), "button shown, prompts 0, stored kept"},
                      Case{"ExpiredYesterday", encoded(dayText(-1)), "button hidden, prompts 0, stored erased"},
                      Case{"ExpiredLongAgo", encoded("2020-02-29"), "button hidden, prompts 0, stored erased"},
                      Case{"NotADate", encoded("not a date"), "button hidden, prompts 0, stored erased"},
                      Case{"NoSuchDay", encoded("2099-02-30"), "button hidden, prompts 0, stored erased"},
                      Case{"DateNotEncoded", dayText(20), "button hidden, prompts 0, stored erased"},
                      Case{"DecodesToNothing", "!!", "button hidden, prompts 0, stored erased"},
                      // A hand edit the settings read back as a list of two texts.
                      Case{"DateWithComma", encoded(dayText(20)) + ",x", "button hidden, prompts 0, stored erased"},
                      Case{"Absent", QString(), "button hidden, prompts 0, stored kept"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// The same rule on the values as the settings hand them over, without a
// program start: only one text, strictly Base64 of a real day, is a date.
TEST(EngineerExpiry, OnlyASingleBase64DateCounts)
{
    using EngineerModeAccess::Expiry;
    const QDate today(2026, 5, 10);
    const QString valid = encoded("2026-06-10");
    const struct {
        const char* what;
        QVariant stored;
        Expiry expected;
    } cases[] = {
        {"nothing", QVariant(), Expiry::None},
        {"empty text", QString(""), Expiry::None},
        {"valid", valid, Expiry::Valid},
        {"valid through today", encoded("2026-05-10"), Expiry::Valid},
        {"passed", encoded("2026-05-09"), Expiry::Passed},
        {"valid without padding", valid.left(valid.indexOf('=')), Expiry::Valid},
        {"list of the valid text and more", QStringList{valid, "x"}, Expiry::Invalid},
        {"list of the valid text alone", QStringList{valid}, Expiry::Invalid},
        {"empty list", QStringList{}, Expiry::Invalid},
        {"bytes", valid.toLatin1(), Expiry::Invalid},
        {"trailing garbage", valid + "x", Expiry::Invalid},
        {"another Base64 text behind", valid + valid, Expiry::Invalid},
        {"inner blank", valid.left(4) + " " + valid.mid(4), Expiry::Invalid},
        {"not Base64", QString("2026-06-10"), Expiry::Invalid},
        {"no such day", encoded("2026-02-30"), Expiry::Invalid},
        {"decodes to nothing", QString("!!"), Expiry::Invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineerModeAccess::readExpiry(c.stored, today), c.expected) << c.what;
}

}  // namespace

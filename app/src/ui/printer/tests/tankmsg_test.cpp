// The resin-tank message dialog against fake printers: text and buttons by
// percentage, the answers on the wire, refresh and close by later reports,
// one dialog per printer.
#include "MultiComMgr.h"
#include "TankMsgDlg.h"
#include "support/PrinterUiTestApp.h"
#include "support/ToolkitTestApp.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Writes the popup straight into the registry's data for the printer, as a report would leave it.
// Nothing is shown until showTankMsgDlg is called, and an empty subject stands for no popup.
void setPopup(int id, const char* subject, int percent)
{
    ComPopup& p = MultiComMgr::instance()->dat(id).popup;
    p.subject = subject;
    p.percent = percent;
}

// Compares whole lines, so a longer line that merely contains the text does not count.
bool received(comfake::FakePrinter& fake, const std::string& line)
{
    const auto lines = fake.receivedLines();
    return std::count(lines.begin(), lines.end(), line) > 0;
}

} // namespace

TEST(TankMsgDlg, RemainingLifeIsAnsweredWithOk)
{
    ensurePrinterUiApp();
    // The markup in the name lets the test see that the message keeps it as written.
    ConnectedFakes fakes({"<b>Fake1</b>"});
    ASSERT_TRUE(fakes.ok());
    const int id = fakes.id(0);
    TankMsgDlg::showTankMsgDlg(-1); // nothing
    setPopup(id, "", 0);
    TankMsgDlg::showTankMsgDlg(id); // no popup, no dialog
    EXPECT_TRUE(TankMsgDlg::tankMsgDlgMap.empty());

    setPopup(id, "TankRemainLife", 80);
    QString first, second;
    bool okOnly = false;
    int dialogs = 0;
    // The handler is set first because showTankMsgDlg below returns only once the dialog has
    // closed; the click on OK at its end is what releases it.
    onNextModal([&](QWidget* w) {
        auto* dlg = static_cast<TankMsgDlg*>(w);
        first = dlg->messageLabel()->text();
        okOnly = dlg->okButton()->isVisible() && !dlg->resetButton()->isVisible()
                 && !dlg->continueButton()->isVisible();
        saveShot(dlg, "printer-tank");
        // A second report while it is open refreshes the same dialog.
        setPopup(id, "TankRemainLife", 75);
        // Called from inside the open dialog, this has to return at once with the text changed
        // from 80% to 75%; the map still holding one entry shows that no second dialog was made.
        TankMsgDlg::showTankMsgDlg(id);
        dialogs = int(TankMsgDlg::tankMsgDlgMap.size());
        second = dlg->messageLabel()->text();
        dlg->okButton()->click();
    });
    TankMsgDlg::showTankMsgDlg(id);
    EXPECT_TRUE(first.startsWith("<b>Fake1</b>(127.0.0.1): ")) << first.toStdString();
    EXPECT_TRUE(first.contains("80%")) << first.toStdString();
    EXPECT_TRUE(okOnly);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(second.contains("75%"));
    EXPECT_TRUE(TankMsgDlg::tankMsgDlgMap.empty());
    EXPECT_TRUE(waitFor([&] { return received(fakes.fake(0), "~M621 TankRemainLife,none"); }, 5000));
}

TEST(TankMsgDlg, LayerLimitOffersResetAndContinue)
{
    ensurePrinterUiApp();
    ConnectedFakes fakes({"Fake1"});
    ASSERT_TRUE(fakes.ok());
    const int id = fakes.id(0);
    // At 0 percent the dialog asks for a decision. The two passes send different lines, so an
    // answer left over from the first cannot satisfy the check of the second.
    for (const bool reset : {true, false}) {
        setPopup(id, "TankRemainLife", 0);
        QString text;
        bool buttons = false;
        onNextModal([&](QWidget* w) {
            auto* dlg = static_cast<TankMsgDlg*>(w);
            text = dlg->messageLabel()->text();
            buttons = !dlg->okButton()->isVisible() && dlg->resetButton()->isVisible()
                      && dlg->continueButton()->isVisible();
            (reset ? dlg->resetButton() : dlg->continueButton())->click();
        });
        TankMsgDlg::showTankMsgDlg(id);
        EXPECT_TRUE(text.contains("reset the number of layers to zero")) << text.toStdString();
        EXPECT_TRUE(buttons);
        const std::string line = reset ? "~M621 TankRemainLife,reset" : "~M621 TankRemainLife,none";
        EXPECT_TRUE(waitFor([&] { return received(fakes.fake(0), line); }, 5000)) << line;
    }
}

TEST(TankMsgDlg, EmptySubjectClosesWithoutAnswerAndTwoPrintersTwoDialogs)
{
    ensurePrinterUiApp();
    ConnectedFakes fakes({"Fake1", "Fake2"});
    ASSERT_TRUE(fakes.ok());
    const int a = fakes.id(0), b = fakes.id(1);
    setPopup(a, "TankRemainLife", 50);
    setPopup(b, "TankRemainLife", 40);
    int open = 0;
    bool twoDistinct = false;
    // Fires inside the event loop of a's dialog, as showTankMsgDlg(a) below blocks. The inner
    // timer has to be set before the call for b, which blocks as well; it then fires about 200 ms
    // after the start with both dialogs open.
    QTimer::singleShot(100, [&] {
        // Inside a's dialog: b's report opens a second one on top.
        QTimer::singleShot(100, [&] {
            open = int(TankMsgDlg::tankMsgDlgMap.size());
            twoDistinct = open == 2 && TankMsgDlg::tankMsgDlgMap[a] != TankMsgDlg::tankMsgDlgMap[b];
            // Both printers drop their popups: both dialogs close unanswered.
            setPopup(b, "", 0);
            // b closes first because its call is nested in a's event loop and must return before
            // a's call can.
            TankMsgDlg::showTankMsgDlg(b);
            setPopup(a, "", 0);
            TankMsgDlg::showTankMsgDlg(a);
        });
        TankMsgDlg::showTankMsgDlg(b);
    });
    // Closes whatever is still open after 5 s, so that a dialog ignoring its empty subject does
    // not block the test run.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (auto& e : TankMsgDlg::tankMsgDlgMap)
            e.second->closeMsgDlg();
    });
    guard.start(5000);
    TankMsgDlg::showTankMsgDlg(a);
    EXPECT_EQ(open, 2);
    EXPECT_TRUE(twoDistinct);
    EXPECT_TRUE(TankMsgDlg::tankMsgDlgMap.empty());
    // The next check expects something to be absent, so an unwanted answer gets 300 ms to reach
    // the fakes first.
    waitFor([] { return false; }, 300);
    for (int i : {0, 1})
        for (const std::string& l : fakes.fake(i).receivedLines())
            EXPECT_EQ(l.find("~M621"), std::string::npos) << l;
}

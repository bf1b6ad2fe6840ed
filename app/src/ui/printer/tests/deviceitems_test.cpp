// The device panel's rows against printers connected to the registry, and
// the binding and connect-result dialogs.
#include "BindingDlg.h"
#include "ConnectResDlg.h"
#include "DeviceItems.h"
#include "ImgPushBtn.h"
#include "MsgDlg.h"
#include "MultiComMgr.h"
#include "support/PrinterUiTestApp.h"
#include "support/ToolkitTestApp.h"

#include <QListWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QValidator>

#include <gtest/gtest.h>

// Covers the two kinds of row that need no connection: id -1 gives the column headings, and a
// saved record with id -2 gives an off-line printer.
TEST(DeviceItems, HeaderAndRememberedRows)
{
    ensurePrinterUiApp();
    DeviceItemWgt header(-1);
    EXPECT_EQ(header.nameLabel()->text(), "Printer Name\nDevice Type");
    EXPECT_EQ(header.bindLabel()->text(), "Bind Or Not\nBound User");
    EXPECT_EQ(header.statusLabel()->text(), "Status");
    EXPECT_TRUE(header.updateButton()->isHidden());

    ConnectedMacInfo info{"<i>S</i>", 20, "someone", "3h", "1.4"};
    DeviceItemWgt remembered("SN9", &info, -2);
    EXPECT_EQ(remembered.getMacSN(), "SN9");
    EXPECT_EQ(remembered.nameLabel()->text(), "<i>S</i>\nLirra Ultra");
    EXPECT_EQ(remembered.nameLabel()->textFormat(), Qt::PlainText);
    // The record's user "someone" is therefore not what the label ends up showing.
    EXPECT_EQ(remembered.bindLabel()->text(), "Not Bound"); // translate runs after the record's text
    EXPECT_EQ(remembered.printTimeLabel()->text(), "3h");
    EXPECT_EQ(remembered.firmwareLabel()->text(), "1.4");
    EXPECT_EQ(remembered.statusLabel()->text(), "Off-line");
    EXPECT_FALSE(remembered.updateButton()->isButtonEnabled());
}

// Changes the registry's cached data directly and then calls the row's own refresh methods, so
// each expectation depends on the row reading the registry again. The steps build on each other:
// flags and states set early still hold further down.
TEST(DeviceItems, ConnectedRowsFollowTheRegistry)
{
    ensurePrinterUiApp();
    ConnectedFakes fakes({"Fake1", "A printer with a name far too long for its column"});
    ASSERT_TRUE(fakes.ok());
    MultiComMgr* reg = MultiComMgr::instance();

    DeviceItemWgt row(fakes.id(0));
    EXPECT_EQ(row.getMacSN(), "SN-Fake1");
    EXPECT_EQ(row.nameLabel()->text(), "Fake1\nLirra Ultra");
    EXPECT_TRUE(row.nameLabel()->toolTip().isEmpty());
    EXPECT_EQ(row.firmwareLabel()->text(), "1.0.0");
    EXPECT_EQ(row.statusLabel()->text(), "Idle");
    EXPECT_FALSE(row.updateButton()->isButtonEnabled()); // the fake reports no update

    // Setting the flag alone does not touch the row; setMachineStatus is what evaluates it again
    // for the button.
    reg->dat(fakes.id(0)).info.updateFlag = true;
    row.setMachineStatus(Connected);
    EXPECT_TRUE(row.updateButton()->isButtonEnabled());
    // Code 9 stays in the registry for the found-printer check below, where the same value reads
    // as "Idle" instead of "Busy".
    reg->dat(fakes.id(0)).status.state = 9;
    row.updatePrinterStatus();
    EXPECT_EQ(row.statusLabel()->text(), "Busy");
    // updateFlag is still true here, so the disabled button shows that being connected is a
    // condition of its own.
    row.setMachineStatus(Unconnected);
    EXPECT_EQ(row.statusLabel()->text(), "Unconnected");
    EXPECT_FALSE(row.updateButton()->isButtonEnabled());

    DeviceItemWgt longRow(fakes.id(1));
    // The label holds the name and the model on two lines; only the first is cut, ending in the
    // ellipsis character U+2026.
    const QString shown = longRow.nameLabel()->text().section('\n', 0, 0);
    EXPECT_NE(shown, "A printer with a name far too long for its column");
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // The tooltip holds the full name, escaped so it is never read as markup.
    QTextDocument tip;
    // Rendering the tooltip as HTML undoes the escaping, and simplified() folds any line breaks
    // into single spaces, so the comparison does not depend on how the tooltip is wrapped.
    tip.setHtml(longRow.nameLabel()->toolTip());
    EXPECT_EQ(tip.toPlainText().simplified(), "A printer with a name far too long for its column");

    // The found-printer list reads an unknown code as idle and not busy.
    MachineItemWgt found(0, {":/mac-orsk", "Fake1", "127.0.0.1", "8899", Connected});
    found.setConnectId(fakes.id(0));
    found.updateStatus();
    EXPECT_EQ(found.statusLabel()->text(), "Idle");
    EXPECT_FALSE(found.isBusy());
    reg->dat(fakes.id(0)).status.state = 6;
    found.updateStatus();
    EXPECT_EQ(found.statusLabel()->text(), "Printing");
    EXPECT_TRUE(found.isBusy());
    // The cached state is still 6, so this shows that Occupied outranks the printing state for
    // both the label and isBusy().
    found.setMachineStatus(Occupied);
    EXPECT_EQ(found.statusLabel()->text(), "Occupied");
    EXPECT_FALSE(found.isBusy());

    // The firmware notice names the printer as plain text.
    std::vector<MsgRequest> asked;
    ScopedMsgResponder answer([&](const MsgRequest& r) { asked.push_back(r); return 0; });
    // The name changes after the row was built as "Fake1", so the notice has to pick up the
    // current one.
    reg->dat(fakes.id(0)).info.machineName = "<b>Fake1</b>";
    row.setConnectId(fakes.id(0), false);
    row.onUpdateFirmware();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Update Firmware");
    EXPECT_TRUE(asked[0].text.contains("&lt;b&gt;Fake1&lt;/b&gt;")) << asked[0].text.toStdString();
    // Takes back the printing state 6, because the registry is a singleton that outlives this
    // test.
    reg->dat(fakes.id(0)).status.state = 0;
}

// An empty address, as for USB, hides the address label; otherwise address and port are joined
// with a colon.
TEST(DeviceItems, FoundRowAddressAndHover)
{
    ensurePrinterUiApp();
    MachineItemWgt usb(0, {":/mac-orsk", "USB printer", "", "", Unconnected});
    EXPECT_TRUE(usb.addressLabel()->isHidden());
    EXPECT_EQ(usb.statusLabel()->text(), "Unconnected");

    MachineItemWgt net(1, {":/mac-orsk", "Net", "10.0.0.5", "8899", Unconnected});
    EXPECT_EQ(net.addressLabel()->text(), "10.0.0.5:8899");
    // No style is set until the first hover. Leaving the row then sets explicit greys rather than
    // returning to the empty style.
    EXPECT_EQ(net.styleSheet(), "");
    net.setHoverd(true);
    EXPECT_EQ(net.styleSheet(), "color: white;");
    EXPECT_EQ(net.addressLabel()->styleSheet(), "color: white;");
    net.setHoverd(false);
    EXPECT_EQ(net.styleSheet(), "color: #333333;");
    EXPECT_EQ(net.addressLabel()->styleSheet(), "color: #8C8C8C;");
    // Selection and hover share the white text, so ending the hover must not turn a selected row
    // grey.
    net.setSelection(true);
    net.setHoverd(true);
    net.setHoverd(false);
    EXPECT_EQ(net.styleSheet(), "color: white;"); // still selected
}

// The validator accepts exactly one ASCII letter or digit: "é" is refused although it is a letter,
// and an empty cell does not count as acceptable.
TEST(PrinterDialogs, BindingCellsTakeOneLetterOrDigit)
{
    ensurePrinterUiApp();
    BindingDlg dlg;
    QLineEdit* cell = dlg.codeEdit(0);
    EXPECT_EQ(cell->maxLength(), 1);
    const std::pair<QString, bool> inputs[] = {{"a", true}, {"Z", true}, {"7", true}, {" ", false},
                                               {"-", false}, {QString::fromUtf8("é"), false}, {"", false}};
    for (const auto& in : inputs) {
        // validate() takes text and position by non-const reference, so each case needs its own
        // modifiable copies.
        QString text = in.first;
        int pos = 0;
        EXPECT_EQ(cell->validator()->validate(text, pos) == QValidator::Acceptable, in.second)
            << in.first.toStdString();
    }
    // Fills the four cells with 0 to 3 so that the screenshot shows a complete code.
    for (int i = 0; i < 4; ++i)
        dlg.codeEdit(i)->setText(QString::number(i));
    saveShot(&dlg, "printer-binding");
    EXPECT_EQ(dlg.windowTitle(), "Bind Device");
}

TEST(PrinterDialogs, ConnectResultTree)
{
    ensurePrinterUiApp();
    // The level matters while the dialog is being constructed: it is put back to 1 straight away,
    // yet the tree keeps the 640 minimum of level 2.
    setTestFontLevel(2);
    ConnectResDlg dlg;
    setTestFontLevel(1);
    EXPECT_EQ(dlg.tree()->minimumWidth(), 640);
    // The first list holds occupied printers, the second failed ones, and the groups appear in
    // that order.
    dlg.fill({"Busy one"}, {"Fake3 - IP: 10.200.0.13:8899", "<b>x</b>"});
    ASSERT_EQ(dlg.tree()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.tree()->topLevelItem(0)->text(0), "Occupied!");
    EXPECT_EQ(dlg.tree()->topLevelItem(1)->text(0), "Connection Failed!");
    EXPECT_TRUE(dlg.tree()->topLevelItem(1)->isExpanded());
    ASSERT_EQ(dlg.tree()->topLevelItem(1)->childCount(), 2);
    EXPECT_EQ(dlg.tree()->topLevelItem(1)->child(0)->text(0), "Fake3 - IP: 10.200.0.13:8899");
    saveShot(&dlg, "printer-connectres");
    // A second fill replaces the earlier rows, and an empty list gets no heading: two groups
    // become one.
    dlg.fill({}, {"only"});
    ASSERT_EQ(dlg.tree()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.tree()->topLevelItem(0)->text(0), "Connection Failed!");
    // OK ends the modal run with 1.
    onNextModal([](QWidget* w) { static_cast<ConnectResDlg*>(w)->okButton()->click(); });
    // exec blocks until the dialog closes, so the click had to be arranged beforehand; 1 is the
    // value of QDialog::Accepted.
    EXPECT_EQ(dlg.exec({}, {"a"}), 1);
}

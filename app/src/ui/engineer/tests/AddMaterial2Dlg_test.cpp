// The name-and-thickness prompt of the older dialog, run for real.
#include "AddMaterial2Dlg.h"

#include "ComboBox.h"

#include "support/SectionFixtures.h"
#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// EXPECT_NE only records the failure and the test runs on, so callers have to check for null
// before using the result.
AddMaterial2Dlg *prompt(QWidget *w)
{
    auto *dlg = qobject_cast<AddMaterial2Dlg *>(w);
    EXPECT_NE(dlg, nullptr);
    return dlg;
}

} // namespace

// The prompt packs two answers into one 64-bit value: the low half says how it ended (0 for OK),
// the high half holds the thickness. 200um therefore returns 200 << 32, which is 858993459200.
TEST(AddMaterial2Dlg, OkReturnsTheChosenThicknessInTheHighHalf)
{
    ensureToolkitApp();
    const struct {
        int index; // -1: leave the box alone
        std::int64_t thickness;
    } cases[] = {{-1, 25}, {4, 200}, {2, 75}};
    for (const auto &c : cases) {
        QStringList items;
        // The handler has to be registered before showMsg(), which returns only after the prompt
        // has ended.
        onNextModal([&](QWidget *w) {
            AddMaterial2Dlg *dlg = prompt(w);
            if (!dlg)
                return;
            // The entries are copied while the prompt is open and compared after it has returned.
            for (int i = 0; i < dlg->thicknessBox()->count(); ++i)
                items << dlg->thicknessBox()->itemText(i) + "=" + dlg->thicknessBox()->itemData(i).toString();
            if (c.index >= 0)
                dlg->thicknessBox()->setCurrentIndex(c.index);
            QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
        });
        QString name = QStringLiteral("Resin");
        const std::int64_t r = AddMaterial2Dlg::showMsg(nullptr, "Add Material", "Name:", name, "OK", false);
        EXPECT_EQ(r & 0xffffffff, 0);
        EXPECT_EQ(r >> 32, c.thickness);
        EXPECT_EQ(r, c.thickness << 32);
        EXPECT_EQ(items, (QStringList{"25um=25", "50um=50", "75um=75", "100um=100", "200um=200"}));
    }
}

// Closing is told apart from OK by the 2 in the low half alone; the caller's name is overwritten
// in both cases, so a caller must look at the result before using the name.
TEST(AddMaterial2Dlg, ClosingGivesTwoAndTheNameStillComesBack)
{
    ensureToolkitApp();
    onNextModal([](QWidget *w) {
        AddMaterial2Dlg *dlg = prompt(w);
        if (!dlg)
            return;
        dlg->nameEdit()->setText(QStringLiteral("Typed"));
        dlg->reject(); // the title bar's close and Escape end here
    });
    QString name = QStringLiteral("Resin");
    const std::int64_t r = AddMaterial2Dlg::showMsg(nullptr, "Add Material", "Name:", name, "OK", false);
    EXPECT_EQ(r & 0xffffffff, 2);
    EXPECT_EQ(name, QStringLiteral("Typed"));
}

TEST(AddMaterial2Dlg, ReadOnlyNameAndLengthLimit)
{
    ensureToolkitApp();
    bool editable = true;
    QString title;
    onNextModal([&](QWidget *w) {
        AddMaterial2Dlg *dlg = prompt(w);
        if (!dlg)
            return;
        editable = dlg->nameEdit()->isEnabled();
        title = dlg->windowTitle();
        // The keys go to a disabled editor, so the name must come back unchanged.
        QTest::keyClicks(dlg->nameEdit(), "xyz");
        QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
    });
    QString name = QStringLiteral("Resin");
    AddMaterial2Dlg::showMsg(nullptr, "Add Material", "Name:", name, "OK", true);
    EXPECT_FALSE(editable);
    EXPECT_EQ(title, QStringLiteral("Add Material"));
    EXPECT_EQ(name, QStringLiteral("Resin"));

    onNextModal([](QWidget *w) {
        AddMaterial2Dlg *dlg = prompt(w);
        if (!dlg)
            return;
        // The prompt opens with "Resin" again; clearing it first makes the thirty letters that
        // remain come from the forty typed ones.
        dlg->nameEdit()->clear();
        QTest::keyClicks(dlg->nameEdit(), QString(40, 'a'));
        QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
    });
    AddMaterial2Dlg::showMsg(nullptr, "Add Material", "Name:", name, "OK", false);
    EXPECT_EQ(name, QString(30, 'a'));
}

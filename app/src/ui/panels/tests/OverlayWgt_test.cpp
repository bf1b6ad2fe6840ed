// The tool-panel frame: clicks and wheel turns stop at the panel, mouse moves
// reach the widget beneath, a language change re-reads the texts once.

#include "OverlayWgt.h"

#include "support/ToolkitTestApp.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Stands in for the 3D view: counts what reaches it.
class ViewProbe : public QWidget {
public:
    int presses = 0, releases = 0, wheels = 0, moves = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
    void wheelEvent(QWheelEvent *) override { ++wheels; }
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
};

class CountingPanel : public OverlayWgt {
public:
    explicit CountingPanel(QWidget *parent) : OverlayWgt(parent, 10) {}
    int translations = 0;
    void translate() override { ++translations; }
};

}  // namespace

TEST(OverlayWgt, ClicksAndWheelStopAtThePanelMovesPassOn)
{
    ensureToolkitApp();
    ViewProbe view;
    view.setMouseTracking(true);
    view.resize(400, 300);
    CountingPanel panel(&view);
    panel.setGeometry(10, 10, 200, 100);

    const QPointF at(50, 50);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // A drag across the panel: the panel does not take moves.
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QWheelEvent wheel(at, panel.mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&panel, &press);
    QApplication::sendEvent(&panel, &release);
    QApplication::sendEvent(&panel, &wheel);
    QApplication::sendEvent(&panel, &move);

    EXPECT_EQ(view.presses, 0);
    EXPECT_EQ(view.releases, 0);
    EXPECT_EQ(view.wheels, 0);
    EXPECT_EQ(view.moves, 1);
}

TEST(OverlayWgt, LanguageChangeRunsTranslateOnce)
{
    ensureToolkitApp();
    CountingPanel panel(nullptr);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&panel, &change);
    EXPECT_EQ(panel.translations, 1);
}

TEST(OverlayWgt, ContentSitsInsideThePaddedLayoutOnAWhiteRoundedFrame)
{
    ensureToolkitApp();
    CountingPanel panel(nullptr);
    auto *label = new QLabel("Panel row");
    panel.mainLayout()->addWidget(label);
    panel.resize(200, 100);
    panel.show();
    QApplication::processEvents();
    EXPECT_EQ(label->geometry().topLeft(), QPoint(20, 20));

    const QImage img = panel.grab().toImage();
    // Inside the frame white; the corner outside the rounding is not painted
    // by the frame (it shows whatever lies beneath, never the white body).
    EXPECT_EQ(img.pixelColor(100, 90), QColor("#ffffff"));
    EXPECT_NE(img.pixelColor(0, 0), QColor("#ffffff"));
    saveShot(&panel, "panels-overlay");
}

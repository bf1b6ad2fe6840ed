// Image buttons: which of the four images shows through mouse, check and
// enable changes. Each fixture image is one solid colour, so the centre
// pixel of a grab names the image on show.
#include "ExtendBtn.h"
#include "ImgLabelBtn.h"
#include "ImgPushBtn.h"
#include "ImgRdoBtn.h"
#include "Style.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes one PNG per image into a temporary folder before each test, so the buttons load real
// files and the folder goes away with the fixture.
class Buttons : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets and pixmaps need an application object, so this comes first.
        ensureToolkitApp();
        ASSERT_TRUE(m_dir.isValid());
        for (const auto &image : kImages) {
            // The size need not match the buttons, because a solid colour looks the same however
            // it is scaled.
            QImage img(8, 8, QImage::Format_ARGB32);
            img.fill(QColor(image.second));
            ASSERT_TRUE(img.save(path(image.first)));
        }
    }

    QString path(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".png")); }

    // The image shown, by name, from the colour at the widget's centre.
    static QString shown(QWidget *w)
    {
        // grab() paints the widget into a pixmap, so other windows on the screen play no part. For
        // a 20 by 10 button without display scaling the pixel read is (10, 5); #ff0000 there gives
        // "normal".
        const QImage grab = w->grab().toImage();
        const QColor c = grab.pixelColor(grab.width() / 2, grab.height() / 2);
        for (const auto &image : kImages)
            if (c == QColor(image.second))
                return image.first;
        // An unknown colour comes back as its code, which then shows in the failure message.
        return c.alpha() == 0 ? QStringLiteral("nothing") : c.name();
    }

    // sendEvent delivers at once, so the next line of a test can already check the image without a
    // real pointer.
    static void enter(QWidget *w)
    {
        QEvent e(QEvent::Enter);
        QApplication::sendEvent(w, &e);
    }
    static void leave(QWidget *w)
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }

    QTemporaryDir m_dir;
    // The six colours must stay different, or shown() would name the wrong image.
    static inline const std::pair<QString, const char *> kImages[] = {
        {"normal", "#ff0000"}, {"press", "#00ff00"}, {"hover", "#0000ff"},
        {"disable", "#ffff00"}, {"normal2", "#00ffff"}, {"hover2", "#ff00ff"},
    };
};

TEST_F(Buttons, PushButtonFollowsTheMouse)
{
    // The four paths go in the order normal, press, hover, disable.
    ImgPushBtn btn(20, 10, path("normal"), path("press"), path("hover"), path("disable"));
    EXPECT_EQ(btn.size(), QSize(20, 10));
    QSignalSpy clicked(&btn, &QAbstractButton::clicked);
    btn.show();
    EXPECT_EQ(shown(&btn), "normal");
    enter(&btn);
    EXPECT_EQ(shown(&btn), "hover");
    QTest::mousePress(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shown(&btn), "press");
    QTest::mouseRelease(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    // The pointer is still over the button, so the hover image follows, not the normal one.
    EXPECT_EQ(shown(&btn), "hover");
    EXPECT_EQ(clicked.count(), 1);
    leave(&btn);
    EXPECT_EQ(shown(&btn), "normal");

    // Pressed, dragged out and released outside: normal image, no click.
    QTest::mousePress(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    // The move lies outside the 20 by 10 button and carries the left button as held, which makes
    // it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&btn, &move);
    EXPECT_EQ(shown(&btn), "normal");
    QTest::mouseRelease(&btn, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(shown(&btn), "normal");
    // Still the one click from the first part.
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(Buttons, PushButtonDisabled)
{
    ImgPushBtn btn(20, 10, path("normal"), path("press"), path("hover"), path("disable"));
    btn.show();
    btn.setEnabled(false);
    EXPECT_EQ(shown(&btn), "disable");
    enter(&btn);
    leave(&btn);
    EXPECT_EQ(shown(&btn), "disable") << "a disabled button ignores enter and leave";
    // setDisabled(false) here and setEnabled(false) above, so both setters are exercised.
    btn.setDisabled(false);
    EXPECT_EQ(shown(&btn), "normal");

    ImgPushBtn noDisable(20, 10, path("normal"), path("press"), path("hover"), QString());
    noDisable.show();
    noDisable.setEnabled(false);
    EXPECT_EQ(shown(&noDisable), "normal");
    // The path names no image; the button must then keep its normal one.
    ImgPushBtn unknown(20, 10, path("normal"), path("press"), path("hover"), QStringLiteral(":/no-such-image"));
    unknown.show();
    unknown.setDisabled(true);
    EXPECT_EQ(shown(&unknown), "normal");
}

// Being checked only sets the resting image here: hover still shows, unlike on the radio button
// tested below.
TEST_F(Buttons, CheckedPushButtonRestsOnItsPressImage)
{
    ImgPushBtn btn(20, 10, path("normal"), path("press"), path("hover"), path("disable"));
    // Must come first, as Qt ignores setChecked on a button that is not checkable.
    btn.setCheckable(true);
    btn.setChecked(true);
    btn.show();
    EXPECT_EQ(shown(&btn), "press");
    enter(&btn);
    EXPECT_EQ(shown(&btn), "hover");
    leave(&btn);
    EXPECT_EQ(shown(&btn), "press");
}

TEST_F(Buttons, ResetImageKeepsTheShownSlot)
{
    ImgPushBtn btn(20, 10, path("normal"), path("press"), path("hover"), path("disable"));
    btn.show();
    enter(&btn);
    // The pointer is inside, so the new hover image must show without another mouse event.
    // TitleBar swaps the images of its maximise button in this way, often with the pointer still
    // on it.
    btn.resetImage(path("normal2"), path("press"), path("hover2"), path("disable"));
    EXPECT_EQ(shown(&btn), "hover2");
    leave(&btn);
    EXPECT_EQ(shown(&btn), "normal2");
}

TEST_F(Buttons, LabelButtonDisablesOnlyItsButton)
{
    ImgLabelBtn btn(16, 16, path("normal"), path("press"), path("hover"), path("disable"), QStringLiteral("Move"));
    EXPECT_EQ(btn.label()->text(), QStringLiteral("Move"));
    EXPECT_EQ(btn.layout()->spacing(), 8);
    btn.show();
    btn.setEnabled(false);
    EXPECT_EQ(shown(btn.button()), "disable");
    EXPECT_FALSE(btn.button()->isEnabled());
    // Qt disables the children of a disabled widget, so an enabled label shows that the outer
    // widget itself was not disabled.
    EXPECT_TRUE(btn.label()->isEnabled());
    btn.setFixedSize(24, 30);
    EXPECT_EQ(btn.button()->size(), QSize(24, 30));
    EXPECT_EQ(btn.minimumHeight(), 30);
    EXPECT_EQ(btn.maximumHeight(), 30);
}

TEST_F(Buttons, RadioButtonKeepsItsCheckedImage)
{
    QWidget host;
    auto *a = new ImgRdoBtn(20, 10, path("normal"), path("press"), path("hover"), path("disable"));
    auto *b = new ImgRdoBtn(20, 10, path("normal"), path("press"), path("hover"), path("disable"));
    // Sharing a parent is what makes the two exclude each other later; host also deletes them.
    a->setParent(&host);
    b->setParent(&host);
    b->move(30, 0);
    host.show();
    EXPECT_EQ(shown(a), "normal");
    enter(a);
    EXPECT_EQ(shown(a), "hover");
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(1, 1)); // the whole image is clickable
    EXPECT_TRUE(a->isChecked());
    EXPECT_EQ(shown(a), "press");
    leave(a);
    enter(a);
    EXPECT_EQ(shown(a), "press") << "a checked button ignores hover";
    a->setEnabled(false);
    EXPECT_EQ(shown(a), "disable");
    a->setEnabled(true);
    EXPECT_EQ(shown(a), "press");

    b->setChecked(true); // Qt's auto-exclusive siblings
    EXPECT_FALSE(a->isChecked());
    EXPECT_EQ(shown(a), "normal");
    EXPECT_EQ(shown(b), "press");
}

TEST_F(Buttons, ExtendButtonStates)
{
    auto imageOf = [](const QString &res) { return QPixmap(res).toImage(); };
    QWidget host;
    // Declared after host, so it is destroyed first and host does not try to delete it.
    ExtendBtn btn(&host);
    btn.resize(16, 120);
    host.show();
    auto icon = [&] { return btn.findChild<QLabel *>()->pixmap(Qt::ReturnByValue).toImage(); };
    auto background = [&] { return btn.grab().toImage().pixelColor(1, 1); };

    EXPECT_FALSE(btn.isExtended());
    EXPECT_EQ(icon(), imageOf(":/menu-extend"));
    EXPECT_EQ(background(), QColor("#ffffff"));
    enter(&btn);
    EXPECT_EQ(icon(), imageOf(":/menu-extendHover"));
    QTest::mousePress(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(icon(), imageOf(":/menu-extendPress"));
    EXPECT_EQ(background(), QColor(Style::mainBGPressColor()));
    QTest::mouseRelease(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(icon(), imageOf(":/menu-extendHover"));

    // The pointer has not left, so the icon changes from one hover image to the other.
    btn.setExtended(true);
    EXPECT_TRUE(btn.isExtended());
    EXPECT_EQ(icon(), imageOf(":/menu-retractHover"));
    leave(&btn);
    EXPECT_EQ(icon(), imageOf(":/menu-retract"));

    btn.setEnabled(false);
    EXPECT_EQ(icon(), imageOf(":/menu-retractDisable"));
    // Neither event may change the icon or the background while the button is disabled.
    enter(&btn);
    QTest::mousePress(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(icon(), imageOf(":/menu-retractDisable"));
    EXPECT_EQ(background(), QColor(Style::mainBGDisableColor()));
}

} // namespace

/*
 * Turns clicks on the bar's buttons into state changes of the parent window, and mirrors that
 * window back into the bar. As an event filter on the parent it sees each state or title change,
 * whoever caused it, and updates the pictures, names and title text. The window's frame flags are
 * handled in two halves: onControl() changes them before minimizing, and eventFilter() makes the
 * window frameless again once it is back to normal.
 */
#include "MainTitleBar.h"

#include "ImgPushBtn.h"
#include "Style.h"
#include "TextMgr.h"
#include "TitleTexts.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>

#include <cstdio>

MainTitleBar::MainTitleBar(int kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_userBtn(new ImgPushBtn(10, 10, ":/title-user", ":/title-userPress", ":/title-userHover", QString()))
    , m_min(new ImgPushBtn(10, 10, ":/title-min", ":/title-minPress", ":/title-minHover", ":/title-minDisable"))
    , m_max(new ImgPushBtn(10, 10, ":/title-max", ":/title-maxPress", ":/title-maxHover", QString()))
    , m_close(new ImgPushBtn(10, 10, ":/title-close", ":/title-closePress", ":/title-closeHover", QString()))
{
    Utils::setLabelImage(m_logo, ":/title-logo");
    if (parent)
        parent->installEventFilter(this);
    QFont bold = m_product.font();
    bold.setWeight(75);
    m_product.setFont(bold);
    setupLayout();
    connectEvent();
    translate();
    // Read once: a close hint changed after construction does not show or hide the button.
    if (parent)
        m_close->setVisible(parent->windowFlags() & Qt::WindowCloseButtonHint);
    // The signal reports only later changes, so the current level is applied by hand.
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

MainTitleBar::~MainTitleBar() = default;

void MainTitleBar::setupLayout()
{
    auto* row = new QHBoxLayout(this);
    row->setSizeConstraint(QLayout::SetDefaultConstraint);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(16);
    // Adding a widget makes the bar its parent. The member labels are destroyed before QWidget
    // deletes its children, so they are not deleted twice; the buttons made with new are left to
    // that deletion.
    row->addWidget(&m_logo);
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 8, 0, 8);
    line->addWidget(Utils::createVLineWidget());
    row->addLayout(line);
    row->addWidget(&m_product);
    // This stretch and its twin after the title share the free space equally, which centres the
    // title between its neighbours rather than in the window.
    row->addStretch(1);
    row->addWidget(&m_title);
    row->addStretch(1);
    row->addWidget(&m_user);
    row->addWidget(m_userBtn);
    row->addSpacerItem(new QSpacerItem(16, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addWidget(m_min);
    buttons->addWidget(m_max);
    buttons->addWidget(m_close);
    row->addLayout(buttons);
}

void MainTitleBar::connectEvent()
{
    connect(m_userBtn, &QAbstractButton::clicked, this, &MainTitleBar::onUser);
    for (ImgPushBtn* b : {m_min, m_max, m_close})
        connect(b, &QAbstractButton::clicked, this, &MainTitleBar::onControl);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &MainTitleBar::onFontSizeChanged);
}

void MainTitleBar::translate()
{
    m_product.setText(TextMgr::text(8));
    const QWidget* w = parentWidget();
    // The maximize button's name depends on the window state, so a language change has to look it
    // up again.
    nameButtons(w && w->isMaximized());
}

void MainTitleBar::nameButtons(bool maximized)
{
    const std::pair<ImgPushBtn*, TextId> names[] = {
        {m_userBtn, kTitleUser},
        {m_min, kTitleMinimize},
        {m_max, maximized ? kTitleRestore : kTitleMaximize},
        {m_close, kTitleClose},
    };
    for (const auto& n : names) {
        n.first->setAccessibleName(TextMgr::text(n.second));
        n.first->setToolTip(TextMgr::text(n.second));
    }
}

void MainTitleBar::onControl()
{
    QWidget* w = parentWidget();
    if (!w)
        return;
    // One slot serves three buttons and tells them apart by sender(); a call that comes from none
    // of their signals does nothing.
    if (sender() == m_min) {
        // setWindowFlags() hides the window, so a show call has to follow it.
        w->setWindowFlags((w->windowFlags() & ~(Qt::FramelessWindowHint | Qt::CustomizeWindowHint))
                          | Qt::CustomizeWindowHint);
        w->showMinimized();
    } else if (sender() == m_max) {
        if (w->isMaximized())
            w->showNormal();
        else
            w->showMaximized();
    } else if (sender() == m_close) {
        w->close();
    }
}

void MainTitleBar::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        translate();
    QWidget::changeEvent(e);
}

void MainTitleBar::onFontSizeChanged(int level)
{
    const float s = float(Utils::fontScaleFactor(level));
    // Sizes are cut to whole pixels: a factor of 1.25 gives 25 for the buttons, 40 for the bar and
    // 155x25 for the logo.
    const int b = int(20 * s);
    for (ImgPushBtn* btn : {m_userBtn, m_min, m_max, m_close})
        btn->setFixedSize(b, b);
    setFixedHeight(int(32 * s));
    m_logo.setFixedSize(int(124 * s), int(20 * s));
}

bool MainTitleBar::eventFilter(QObject* obj, QEvent* e)
{
    if (obj->isWidgetType()) {
        auto* w = static_cast<QWidget*>(obj);
        if (e->type() == QEvent::WindowStateChange) {
            // The comparisons below are exact. A maximized window that gets minimized carries both
            // flags, 1 | 2 = 3, and counts as neither maximized nor normal, so its frame flags
            // stay as they are.
            const Qt::WindowStates state = w->windowState();
            if (state == Qt::WindowMaximized)
                m_max->resetImage(":/title-restore", ":/title-restorePress", ":/title-restoreHover", QString());
            else
                m_max->resetImage(":/title-max", ":/title-maxPress", ":/title-maxHover", QString());
            std::printf("window state: %d\n", int(state));
            if (state == Qt::WindowNoState) {
                w->setWindowFlags((w->windowFlags() & ~(Qt::FramelessWindowHint | Qt::CustomizeWindowHint))
                                  | Qt::FramelessWindowHint);
                // Changing the flags has hidden the window; without this it would not come back
                // after a restore.
                w->show();
            }
            m_min->setEnabled(state != Qt::WindowMaximized);
            nameButtons(state == Qt::WindowMaximized);
        } else if (e->type() == QEvent::WindowTitleChange) {
            m_title.setText(w->windowTitle());
        }
    }
    // The base class returns false, so the window still handles the event itself.
    return QObject::eventFilter(obj, e);
}

void MainTitleBar::mouseDoubleClickEvent(QMouseEvent*)
{
    // Emitting the button's own signal makes it the sender() that onControl() checks; calling the
    // slot directly would not maximize. A hidden or disabled button blocks the double click too.
    if (m_max->isVisible() && m_max->isEnabled())
        emit m_max->clicked(false);
}

void MainTitleBar::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.fillRect(rect(), QColor(Style::mainBGColor()));
    QWidget::paintEvent(e);
}

/*
 * Clips a pop-up menu to a mask that is rebuilt at each resize, because it fits one size only.
 */
#include "Menu.h"

#include "LowerRoundMask.h"

#include <QResizeEvent>

Menu::Menu(QWidget *parent)
    : QMenu(parent)
{
}

Menu::Menu(const QString &title, QWidget *parent)
    : QMenu(title, parent)
{
}

void Menu::resizeEvent(QResizeEvent *e)
{
    QMenu::resizeEvent(e);
    setMask(lowerRoundMask(size(), 5, 5));
}

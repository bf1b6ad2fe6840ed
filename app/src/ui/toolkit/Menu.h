#pragma once

#include <QMenu>

// Pop-up menu with square upper and rounded lower corners (radius 5 px).
class Menu : public QMenu {
public:
    explicit Menu(QWidget *parent = nullptr);
    Menu(const QString &title, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *e) override;
};

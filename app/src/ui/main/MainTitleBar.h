#pragma once

#include <QLabel>
#include <QWidget>

class ImgPushBtn;

// The main window's own title bar: logo, product name, window title, user
// button and the minimize, maximize/restore and close buttons.
class MainTitleBar : public QWidget {
    Q_OBJECT
public:
    MainTitleBar(int kind, QWidget* parent);
    ~MainTitleBar() override;

    void translate();
    QLabel* titleLabel() { return &m_title; }
    ImgPushBtn* minButton() { return m_min; }
    ImgPushBtn* maxButton() { return m_max; }
    ImgPushBtn* closeButton() { return m_close; }

public slots:
    void onControl();
    void onUser() {}
    void onFontSizeChanged(int level);

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // Accessible names and tool tips of the window buttons.
    void nameButtons(bool maximized);
    void setupLayout();
    void connectEvent();

    int m_kind;
    QLabel m_logo;
    QLabel m_product;
    QLabel m_title;
    QLabel m_user;
    ImgPushBtn* m_userBtn;
    ImgPushBtn* m_min;
    ImgPushBtn* m_max;
    ImgPushBtn* m_close;
};

#pragma once

#include "TitleDlg.h"

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

// The dialogs of the Help menu: about, change log and service hotline. Each
// is built once by the main window and shown with exec() when its entry is
// triggered.

// Logo, product name, version, copyright and a link to the maker's site.
class AboutDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent);

    void translate() override;
    void updateFontSize();

    QWidget* logo() { return &m_logo; }
    QWidget* wordmark() { return &m_wordmark; }
    QLabel* versionLabel() { return &m_version; }
    QLabel* linkLabel() { return &m_link; }
    QLabel* copyrightLabel() { return &m_copyright; }

    // Years of the copyright notice.
    static QString copyrightYears();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QWidget m_wordmark;
    QWidget m_logo;
    QLabel m_title;
    QLabel m_version;
    QLabel m_copyright;
    QLabel m_link;
};

// The change log of the current language from the document folder.
class ChangeLogsDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit ChangeLogsDlg(QWidget* parent);

    int exec() override { return TitleDlg::exec(); }
    void translate() override;
    void setContent();
    QString getChangeLogs();

    QLabel* content() { return &m_content; }
    QScrollArea* scrollArea() { return &m_scrollArea; }

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QScrollArea m_scrollArea;
    QLabel m_content;
};

// The customer-service telephone number.
class HelpDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit HelpDlg(QWidget* parent);

    int exec() override { return TitleDlg::exec(); }
    void translate() override;

    QLabel* content() { return &m_content; }
    // The hotline number (a setting with the maker's number as default).
    static QString hotline();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QLabel m_content;
};

#pragma once

#include "ProfileUpdateMgr.h"
#include "TitleDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

// Asks whether the material parameters found by the online update shall be
// installed: the question, the buttons "No", "Yes" and "Skip This Version"
// and, below them, the change summary in a scrolling box. Keeps the answer;
// it changes no file itself. GUI thread only.
class ProfileUpdateDlg : public TitleDlg, public ProfileUpdateAsker {
    Q_OBJECT
public:
    explicit ProfileUpdateDlg(QWidget* parent);

    using QDialog::exec;
    // Shows text modally; 1 when accepted ("Yes" or "Skip This Version").
    // With show false nothing is shown and 0 is returned.
    int exec(const QString& text, bool show) override;
    UpdateStatus status() const override { return m_status; }
    void dismiss() override { close(); }

    void translate() override;
    void onCheckDone(QString text);
    // Copies updated packages' files from the temporary profile folder into
    // the user profile folder; nothing calls it yet.
    bool updateFiles(bool all);

    QPushButton* yesButton() { return &m_yesBtn; }
    QPushButton* noButton() { return &m_noBtn; }
    QPushButton* skipButton() { return &m_skipBtn; }
    QScrollArea* summaryBox() { return &m_scrollArea; }
    QLabel* questionLabel() { return &m_textLbl; }
    // The label that shows the summary (null before the first showing).
    QLabel* summaryLabel() const;

    // The summary box's size for a font-size level.
    static QSize summaryBoxSize(int level);
    // The summary's line height for a font-size level, pixels.
    static int lineHeight(int level);
    // The summary as the label's rich text: escaped, so what the service
    // wrote shows as plain text, one line per line feed.
    static QString summaryMarkup(const QString& text, int level);

public slots:
    void onYes();
    void onNo();
    void onSkip();
    // Connect to the shared state's font-size change.
    void onFontSizeChanged(int level);

protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void setupLayout();
    void connectEvent();

    bool m_needAdjust = false;
    QLabel m_iconLbl;
    QLabel m_textLbl;
    QPushButton m_yesBtn;
    QPushButton m_noBtn;
    QPushButton m_skipBtn;
    QScrollArea m_scrollArea;
    UpdateStatus m_status = UpdateStatus::Yes;
};

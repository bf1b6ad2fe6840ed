#pragma once

#include "TitleDlg.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <array>
#include <functional>

class ComboBox;

// The preferences: three tabs of drop-down rows over the general settings,
// applied and stored on OK; and the engineer-mode gate, which asks for the
// access password and can remember the permission for one month. The
// shared user-interface state is reached through the signals below, which
// the main window connects.
class PrefDlg : public TitleDlg {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    enum Row {
        Language,
        FontSize,
        Theme,
        Platform,
        ModelCut,
        AutoCheckUpdate,
        AutoCheckParamUpdate,
        MaximumStartup,
        AutoLayout,
        RepairHints,
        EngineerMode,
        RowCount
    };

    // clock gives the local date and time (the system clock by default).
    explicit PrefDlg(QWidget* parent, Clock clock = Clock());
    ~PrefDlg() override;

    bool engineerModeState() const { return m_engineerMode == 1; }
    ComboBox* combo(Row row) { return m_combos[row]; }
    QLabel* label(Row row) { return m_labels[row]; }
    QTabWidget* tabs() { return &m_tabs; }
    QPushButton* okButton() { return &m_okBtn; }
    QPushButton* cancelButton() { return &m_cancelBtn; }

    void translate() override;
    void setCfgGeneral();
    void setCfgEngineerMode();
    void saveEngineerModePassword();

signals:
    // Emitted by OK for what changed; the main window passes them on to the
    // shared user-interface state and the scene.
    void fontSizeChosen(int level);
    void engineerModeChosen(bool visible);
    void platformTypeChosen(int type);

public slots:
    void onOk();
    void onClosed();
    void onEngineerModeChanged(int index);
    void updateFontSize();
    void adjustSize();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void selectValue(ComboBox* box, const QVariant& value);
    void selectBlocked(ComboBox* box, int index);

    Clock m_clock;
    QTabWidget m_tabs;
    std::array<QWidget*, 3> m_pages{};
    std::array<QLabel*, RowCount> m_labels{};
    std::array<ComboBox*, RowCount> m_combos{};
    QPushButton m_okBtn;
    QPushButton m_cancelBtn;
    int m_engineerMode = 0;
    bool m_rememberPassword = false;
};

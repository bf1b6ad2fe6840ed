#pragma once
// The send-to-printers dialog: lists the connected printers that fit the
// tasks' printer model, uploads one task to several printers or several
// tasks to one printer (without starting a print), and sums up the outcome.
#include "SendRules.h"
#include "TitleDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

struct MultiCmdExecInfo;

struct SendTaskParams {
    int id = -1;
    QString printerName;
    QString modelName;
};

class PrintChooseDevItemWgt : public QWidget {
    Q_OBJECT
public:
    PrintChooseDevItemWgt(int id, QWidget* parent, int status);

    int id() const { return m_id; }
    SendTaskParams getParmams() const;
    int firstItemPos() const;
    void setChecked();
    void setChecked(bool checked);
    bool getCheckBoxState() const { return m_check.isChecked(); }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void translate();

    QCheckBox* checkBox() { return &m_check; }
    QLabel* statusLabel() { return &m_status; }
    QLabel* nameLabel() { return &m_name; }
    QLabel* modelLabel() { return &m_model; }

public slots:
    void updateFontSize(int size);
    void onMachineStatusChanged(int id);

signals:
    void checkboxStateChanged();

private:
    void initWidget();
    void setupLayout();
    void connectEvent();

    int m_id;
    QCheckBox m_check;
    QLabel m_icon;
    QLabel m_model;
    QLabel m_name;
    QLabel m_status;
    bool m_selected = false;
    int m_statusCode;
    QHBoxLayout* m_layout = nullptr;
};

class PrintChooseDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit PrintChooseDlg(QWidget* parent = nullptr);
    ~PrintChooseDlg() override;

    // Where the dialog reads the connected printers' ids (without a source:
    // the printer managers' ready connections) and whether the slice panel
    // is slicing (the slice panel registers itself).
    static void setConnectedIdsSource(std::function<std::vector<int>()> source);
    static void setSlicingSource(std::function<bool()> source);

    void addTask(const std::vector<TaskParams>& tasks);
    void getDeviceMachine();
    std::vector<SendTaskParams> getSelectedItemParams() const;
    void setBtnAuthority();
    void translate() override;

    std::vector<QString> getSingleDeviceFileSendSucceedName() const;
    std::vector<QString> getSingleDeviceFileSendCancelName() const;
    std::map<QString, QString> getSingleDeviceFileSendFailedInfo() const;
    void showTips(const std::map<QString, QString>& rows);

    QListWidget* list() { return &m_list; }
    QPushButton* sendButton() { return &m_send; }
    PrintChooseDevItemWgt* row(int i) const;

public slots:
    void sendToPrinter();
    void onMultiSendStart();
    void onMultiSendDone(const MultiCmdExecInfo& info);
    void onItemSelected(int row);
    void onItemClicked(QListWidgetItem* item);
    void onCheckboxClicked();
    void onConnectStateChanged(int id, bool connected);
    void onFontSizeChanged(int size);
    void onInfoUpdated();

signals:
    void taskSendSuccess(std::vector<QString> taskNames);

private:
    void setupLayout();
    void connectEvent();
    bool anyTicked() const;
    void finishSingle(const MultiCmdExecInfo& info);
    void finishSeveral(const MultiCmdExecInfo& info);
    void showSuccess();

    QLabel m_title;
    QPushButton m_send;
    QListWidget m_list;
    std::vector<TaskParams> m_tasks;
    QString m_singleFileName;
    int m_chosenId = -1;
    QString m_chosenName;
    int m_taskIndex = 0;
    std::vector<MultiCmdExecInfo> m_results;
    std::map<int, SentPrinter> m_sentPrinters; // captured when the send began
    bool m_sending = false;                    // a send of this dialog is running
};

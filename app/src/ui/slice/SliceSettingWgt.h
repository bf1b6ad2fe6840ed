#pragma once

#include "PrintChooseDlg.h"
#include "SliceDlgAid.h"
#include "SliceTaskHeaderWgt.h"
#include "TitleDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <utility>
#include <vector>

class SliceTaskItem;
class TaskBase;

// The "Slicing Settings" dialog of slice mode: names and slices the plate
// into a stored task and works on the queue of stored tasks of the current
// printer (delete, save to a file, send to printers). The tool column owns
// one, built with the main window as parent, and runs it with exec() after
// initSlice(). The slicing flag belongs to the process: a job outlives the
// dialog's run.
class SliceSettingWgt : public TitleDlg {
public:
    explicit SliceSettingWgt(QWidget* parent);
    ~SliceSettingWgt() override;

    void initSlice();
    static bool isSlicing() { return m_isSlicing; }

    void translate() override;

    // The user's intents, as the buttons run them.
    void onSliceBtnClicked();
    void onSendTaskBtnClicked();
    void onDeleteTaskBtnClicked();
    void onSaveTaskBtnClicked();
    void onTaskSendSuccess(std::vector<QString> names);

    // Parts for tests and the tool column.
    QLineEdit* nameEdit() { return &m_nameEdit; }
    QPushButton* sliceButton() { return &m_sliceBtn; }
    QPushButton* deleteButton() { return &m_deleteBtn; }
    QPushButton* saveButton() { return &m_saveBtn; }
    QPushButton* sendButton() { return &m_sendBtn; }
    QListWidget* taskList() { return &m_list; }
    SliceTaskHeaderWgt* header() { return &m_header; }
    SliceTaskItem* row(int i) const;
    SliceDlgAid* sliceFront() { return &m_aid; }
    const std::vector<QString>& taskNames() const { return m_taskNames; }

    std::vector<int> getCurSelectedItemIndex() const;
    std::vector<std::pair<QString, int>> getCurSelectedItemName() const;
    std::vector<int> getItemIndexByName(const std::vector<QString>& names) const;
    std::vector<std::pair<QString, int>> getSelectedSlicePath() const;
    std::vector<TaskParams> getSelectedTaskParam() const;
    static QString updatePrintTime();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void setupLayout();
    void initWidget();
    void connectEvent();
    QWidget* createLineWidget();
    void onFontSizeChanged(int level);
    void restoreSliceTask();
    void addSliceTask(SliceTaskParams params, bool isNew);
    void deleteTask(int row, bool removeFiles);
    bool duplicateName() const;
    void packageSliceTaskParam(SliceTaskParams& params);
    void setBtnState();
    void setBtnAuthority(int ticked);
    void onDqzSliceProcFinished(SliceTaskParams params);
    void onTaskError(TaskError error);
    void onTaskStoped(TaskBase* task);
    void onListItemChanged(int row);
    void onItemClicked(QListWidgetItem* item);
    void onCheckboxClicked();
    int currentProductId() const;

    QLabel m_nameCaption;
    QLineEdit m_nameEdit;
    QPushButton m_sliceBtn;
    SliceDlgAid m_aid;
    QLabel m_queueCaption;
    QPushButton m_deleteBtn;
    QPushButton m_saveBtn;
    QPushButton m_sendBtn;
    PrintChooseDlg m_sendDlg;
    int m_lastRow = -1;
    std::vector<QString> m_taskNames;
    SliceTaskHeaderWgt m_header;
    QListWidget m_list;

    static bool m_isSlicing;
};

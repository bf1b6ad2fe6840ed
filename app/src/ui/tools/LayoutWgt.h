#pragma once

#include "LayoutParamWgt.h"
#include "OverlayWgt.h"

#include <QPushButton>
#include <QTabWidget>

class TaskBase;
class TaskLayout;

// Arranges all models on the platform by model contour or by rectangular
// contour. Apply runs the arrangement on the task thread and stores the
// page's parameters; Reset puts the models back where they stood when the
// panel opened; closing after an Apply records one undo step.
class LayoutWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit LayoutWgt(QWidget *parent);

    // The one layout task of the process, made on first use.
    static TaskLayout *layoutTask();

    void translate() override;
    QTabWidget *tabs() { return &m_tabs; }
    LayoutParamWgt *page(int i) { return i == 0 ? &m_contour : &m_box; }
    QPushButton *applyButton() { return &m_apply; }
    QPushButton *resetButton() { return &m_reset; }
    bool laidOut() const { return m_laidOut; }

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onLayout();
    void onReset();
    void onFontSizeChanged(int level);
    void onTaskStarted(TaskBase *task);
    void onTaskStoped(TaskBase *task);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();

    QPushButton m_apply;
    QPushButton m_reset;
    QTabWidget m_tabs;
    LayoutParamWgt m_contour;
    LayoutParamWgt m_box;
    bool m_laidOut = false;
    int m_savedEditMode = 0;
};

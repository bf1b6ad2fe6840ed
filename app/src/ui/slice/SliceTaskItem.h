#pragma once

#include "SliceDlgAid.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QWidget>

class QHBoxLayout;

// One row of the slicing queue: a tick box, the thumbnail and the task's
// name, material, user, print time, layer thickness and printer type.
class SliceTaskItem : public QWidget {
    Q_OBJECT
public:
    SliceTaskItem(SliceTaskParams params, bool isNew, QWidget* parent = nullptr);

    QString taskName() const { return m_params.taskName; }
    int macPid() const { return m_params.macPid; }
    // Left edge of the spacing after the tick box: clicks left of it toggle
    // the tick.
    int firstItemPos() const;
    // Toggles the tick.
    void setChecked();
    bool getCheckBoxState() const { return m_check.isChecked(); }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QCheckBox* checkBox() { return &m_check; }
    QLabel* cell(int i);   // 0 thumbnail, 1 name ... 6 printer type

signals:
    void emitSelected();
    void checkboxStateChanged();

public slots:
    void updateFontSize(int level);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setupLayout(const SliceTaskParams& params);
    void initWidget();

    QHBoxLayout* m_layout = nullptr;
    QLabel m_image;
    QLabel m_name;
    QLabel m_material;
    QLabel m_user;
    QLabel m_time;
    QLabel m_param;
    QLabel m_printer;
    bool m_selected = false;
    bool m_isNew = false;
    QImage m_thumbnail;
    QCheckBox m_check;
    SliceTaskParams m_params;
};

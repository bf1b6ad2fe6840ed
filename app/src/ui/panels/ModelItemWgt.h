#pragma once

#include "ScenePorts.h"

#include <QWidget>

class QLabel;

// One row of the model list: the model's name and its picked state. A click
// toggles the row; the panel passes that on to the scene.
class ModelItemWgt : public QWidget {
    Q_OBJECT
public:
    ModelItemWgt(ModelPtr model, QWidget *parent);

    // Re-reads the name and the picked state from the scene.
    void updateModelInfo();
    const ModelPtr &model() const { return m_model; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, QObject *origin);
    QString fileName() const { return m_fileName; }
    QLabel *nameLabel() const { return m_nameLabel; }

signals:
    void selectionChanged(bool selected, QObject *origin);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void elideName();
    void updateStyleSheet();

    ModelPtr m_model;
    QString m_fileName;
    bool m_selected = false;
    bool m_hovered = false;
    QLabel *m_nameLabel;
};

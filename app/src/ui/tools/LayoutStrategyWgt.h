#pragma once

#include <QLabel>
#include <QTextEdit>
#include <QWidget>

// One selectable placement strategy: its picture and name in a rounded
// frame, blue while selected. A left click asks to be selected.
class LayoutStrategyWgt : public QWidget {
    Q_OBJECT
public:
    explicit LayoutStrategyWgt(QWidget *parent = nullptr);

    void setName(const QString &name);
    void setImage(const QString &resourcePath);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setScale(double s);

signals:
    void emitSelected();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel m_picture;
    QTextEdit m_name;
    bool m_selected = false;
};

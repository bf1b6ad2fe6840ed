/*
 * Declares a row that keeps its full text, id and flags separate from what its labels display. The
 * owning popup reads them through the accessors and connects to the two signals, which carry no
 * arguments, so its slots find the row with sender().
 */
#pragma once

#include "AppTypes.h"
#include "ImgPushBtn.h"

#include <QLabel>
#include <QWidget>

// One row of a material popup: a check mark, the elided text and, for a
// deletable custom material, a delete button.
class MaterialMenuWgt : public QWidget {
    Q_OBJECT
public:
    MaterialMenuWgt(QString text, DMaterialId id, bool deletable, bool edited, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    DMaterialId materialId() const { return m_materialId; }
    bool isEdited() const { return m_edited; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void updateStyleSheet();

    QLabel* nameLabel() { return &m_name; }
    QLabel* checkLabel() { return &m_check; }
    ImgPushBtn* deleteButton() { return &m_delete; }

signals:
    void emitDelete();
    void emitSelected();

public slots:
    void onDel() { emit emitDelete(); }
    void onFontSizeChanged(int level);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QLabel m_name;
    QLabel m_check;
    ImgPushBtn m_delete;
    bool m_deletable;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_pressed = false;
    DMaterialId m_materialId;
    // The full text without elision or asterisk; popups compare this with the current choice,
    // never the label's text.
    QString m_text;
    // Adds an asterisk to the displayed name only.
    bool m_edited;
};

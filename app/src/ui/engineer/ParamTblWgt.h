#pragma once

#include <QList>
#include <QTableWidget>

class RowHoverDelegate;

// The section table of the engineer dialog: three header rows, then two rows
// per section (rows 3 + 2i and 4 + 2i). Its cells are neither selectable nor
// enabled; the table lights up the row under the mouse and, on a press,
// reports the pressed section pair and colours it itself.
class ParamTblWgt : public QTableWidget {
    Q_OBJECT
public:
    ParamTblWgt();

    // Backgrounds of every existing cell back to opaque white.
    void clearAllBackgroundColor();
    // Colours both rows of the pair that row (> 2) belongs to.
    void setBackGroundColor(int row);
    // True for the columns whose section cells are split over the pair's two
    // rows (4, 5, 7, 8, 10); the others hold one cell spanning both rows.
    bool findNumber(int column) const;

    RowHoverDelegate *hoverDelegate() const { return m_delegate; }

signals:
    // On every mouse press: twice the pressed section's index, or -1 for a
    // header row or the empty area.
    void pressRowMsg(int row);

protected:
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QList<int> m_splitColumns;
    RowHoverDelegate *m_delegate;
};

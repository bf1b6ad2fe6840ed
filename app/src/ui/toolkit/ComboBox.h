#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>

// Rounded item rows: the press colour with white text when selected, the
// window background with dark grey text otherwise.
class ItemDelegate : public QStyledItemDelegate {
public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

// Drop-down list whose style sheet follows its fixed height; its frameless
// popup opens 2 px below the box, as wide as the box.
class ComboBox : public QComboBox {
public:
    // The two colour names are kept with the box; drawing comes from the
    // style sheet and the delegate.
    ComboBox(const QString &textColor, const QString &highlightColor);

    void updateStyleSheet(int heightPx);
    void setFixedHeight(int h);
    void setFixedSize(const QSize &size);
    void setFixedSize(int w, int h);

    QWidget *popupFrame() const;
    const QString &textColor() const { return m_textColor; }
    const QString &highlightColor() const { return m_highlightColor; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void showPopup() override;

private:
    QString m_textColor;
    QString m_highlightColor;
};

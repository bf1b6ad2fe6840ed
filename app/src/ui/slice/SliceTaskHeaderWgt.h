#pragma once

#include <QLabel>
#include <QWidget>

#include <array>

// Column titles above the slicing queue: Select, Preview, Task Name,
// Material, User, Consumed Time, Slicing Parameter and Printer Type, sized
// by the font level.
class SliceTaskHeaderWgt : public QWidget {
    Q_OBJECT
public:
    explicit SliceTaskHeaderWgt(QWidget* parent);

    void translate();
    QLabel* column(int i) { return &m_labels[size_t(i)]; }

public slots:
    void onFontSizeChanged(int level);

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    std::array<QLabel, 8> m_labels;
};

#pragma once

#include <QLabel>
#include <QWidget>

#include <array>
#include <vector>

// Column titles above the slicing queue: Select, Preview, Task Name,
// Material, User, Consumed Time, Slicing Parameter and Printer Type, sized
// by the font level.
class SliceTaskHeaderWgt : public QWidget {
    Q_OBJECT
public:
    explicit SliceTaskHeaderWgt(QWidget* parent);

    void translate();
    QLabel* column(int i) { return &m_labels[size_t(i)]; }

    // Column widths of the queue at a font level (see
    // sliceRules::queueColumnWidths), measured with `font` at that level's
    // pixel size; the rows and the panel size themselves by them too.
    static std::vector<int> columnWidths(int level, const QFont& font);
    // `font` at the pixel size of a font level.
    static QFont levelFont(int level, QFont font);

public slots:
    void onFontSizeChanged(int level);

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    std::array<QLabel, 8> m_labels;
    int m_level = 1;
};

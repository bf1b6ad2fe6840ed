#pragma once

#include <QListWidget>

// List widget with square upper and rounded lower corners of a given radius.
class ListWgt : public QListWidget {
public:
    // The colour name is not used for drawing.
    ListWgt(const QString &color, int radius, QWidget *parent = nullptr);

    int radius() const { return m_radius; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    int m_radius;
};

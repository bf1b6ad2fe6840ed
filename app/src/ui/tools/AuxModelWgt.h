#pragma once

#include "ShadowDlg.h"
#include "ToolRules.h"

#include <QLabel>
#include <QTabWidget>

#include <deque>

class QGridLayout;
class QHBoxLayout;

// A label that reports a left-button press.
class Label : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void leftMousePressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The library of ready-made auxiliary models: per category a grid of
// previews with names; a click loads the model and closes the popup. The
// models are pairs of ".stl" and ".png" files in the category folders, so
// the folders are scanned again at every show.
class AuxModelWgt : public ShadowDlg {
    Q_OBJECT
public:
    explicit AuxModelWgt(QWidget *parent);

    void translate() override;
    QTabWidget *tabs() { return &m_tabs; }
    QWidget *page(int i) { return &m_pages[i]; }
    QString generalFolder() const { return m_generalDir; }
    QString dentalFolder() const { return m_dentalDir; }

public slots:
    void onFontSizeChanged(int level);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void initModelAddress();
    void setupLayout();
    void setPicPix(const QList<QLabel *> &labels, float s);
    void createPrepareWidget(QWidget *page, QLabel *label);
    void createTabWidget(QWidget *page, const QString &folder);
    int countFils(const QString &folder);
    void createGridLayout(QGridLayout *grid, int n);
    QHBoxLayout *createHBoxLayout(int k);
    void onEntryClicked(const QString &model);

    QTabWidget m_tabs;
    QWidget m_pages[5];
    std::deque<AuxEntry> m_pending;
    QString m_generalDir;
    QString m_dentalDir;
    QLabel m_prepare[3];
    int m_columns = 4;
};

#pragma once

#include "AppTypes.h"
#include "ShadowDlg.h"

#include <QListWidget>

class MaterialMenuWgt;
struct MaterialParams;

// What the three material popups share: the list in the shadowed frame, its
// sizing by the font level and under half the main window's height, and the
// rows.
class MaterialPopup : public ShadowDlg {
    Q_OBJECT
public:
    explicit MaterialPopup(QWidget* parent);
    ~MaterialPopup() override;

    QListWidget* list() { return &m_list; }
    MaterialMenuWgt* row(int i) const;
    int rowCount() const { return m_list.count(); }

    // The current printer's product id; -1 when no printer is chosen.
    static int currentProductId();
    // Custom records of the current printer are left.
    static bool hasCustomMaterials();
    // Package (id 1) or custom (id 0) records.
    static MaterialParams records(DMaterialId id);

public slots:
    void onFontSizeChanged(int level);

protected:
    // Appends a row; it is marked when marked is true.
    MaterialMenuWgt* addRow(const QString& text, DMaterialId id, bool deletable, bool edited, bool marked);
    void clearRows();
    void unmarkOthers(MaterialMenuWgt* keep, bool clearSelection);
    // Marks a clicked row. False when it was marked already: the choice
    // stays and the popup hides.
    bool markChosen(MaterialMenuWgt* row, bool clearSelection);
    void sizeForCurrentLevel();
    // Marks the row whose text is the current choice (unless only the size
    // is to follow the font level), then sizes the popup.
    void markCurrent(const QString& current, bool sizeOnly);

    QListWidget m_list;
};

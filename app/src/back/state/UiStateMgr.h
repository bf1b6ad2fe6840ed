#pragma once

#include "AppTypes.h"
#include "MaterialTypes.h"
#include "UiTypes.h"
#include "engine/EngineTypes.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class QTemporaryDir;
struct DatMachine;

namespace graph {
enum PrintableType : int;
}

// The state many panels share: the current printer and its catalogue
// record, the chosen material with the slicing profile built from it, the
// modes of the editing tools, the user-interface mode, the font level, the
// theme, the engineer-mode flag, the connected printers and whether the
// position panel is open. Readers use the public members directly and
// listen to the change signals; every change goes through a setter, which
// also updates the scene (through the scene façade) and the settings'
// history where the item needs it. GUI thread only.
class UiStateMgr : public QObject {
    Q_OBJECT
public:
    // Reads the font level and the current printer from the settings and
    // makes the private unpack folder. Touches neither the scene nor the
    // other modules; installSources() hooks those up.
    UiStateMgr();
    ~UiStateMgr() override;

    // The process-wide state: made on first use, with its sources installed
    // and its unpack folder removed when the process exits.
    static UiStateMgr* instance();

    // Makes the modules that cannot see this class follow the state: the
    // toolkit's font level, the support choice's, the custom-material
    // import's and the multi-printer sender's current printer, and what the
    // scene façade reads (printer, material type, cut settings, printable
    // type). The destructor hands them back to their settings fallbacks.
    void installSources();

    // The scene's dragging mode for an editing tool: 1 -> 1, 2 -> 4,
    // 3 -> 3, 4 -> 5, everything else 0 (no handles).
    static int draggingModeFor(ModelEditMode mode);

    // Compared setters: an equal value changes and emits nothing.
    void setCutKeepPartsPos(bool keepPos, QObject* source);
    void setRotateSnap(bool snap, QObject* source);
    void setFontSize(FontSize size, QObject* source);
    void setModelEditMode(ModelEditMode mode, QObject* source);
    void setModelRotateMode(ModelRotateMode mode, QObject* source);
    void setModelCutDir(ModelCutDir dir, QObject* source);
    void setModelCutMode(ModelCutMode mode, QObject* source);
    void setUiMode(UiMode mode);
    void setMakeHoleMode(MakeHoleMode mode, QObject* source);
    void setPrintableType(graph::PrintableType type);
    void setThemeMode(ThemeMode mode);
    ThemeMode themeMode() const { return m_themeMode; }

    // Switches the current printer: the scene's frame and platform holes,
    // the settings' history, the platform mesh, then machineIdChanged.
    // Throws std::runtime_error for an id the catalogue does not know,
    // before anything has changed. The current id does nothing.
    void setMachineId(DMachineId id, QObject* source);
    // Stores the platform size type of a printer in the settings and always
    // emits; the scene is left to the caller.
    void setPlatformSize(DMachineId id, PlatformSizeType type, QObject* source);

    // The material choice, set in this order. history is true while the
    // choice is restored from the settings' history, which is then not
    // written. No comparing: every call stores and emits. The thickness
    // rebuilds the material profile before it emits.
    void setManufacturer(ManufacturerInfo info, bool history);
    void setMaterialType(QString type, bool history);
    void setMaterialThickness(QString thickness, bool history);

    void setEngineerModeVisible(bool visible);
    void setRefreshConnectedMachine();
    void setCurConnectIds(const std::vector<int>& ids);
    void setPositionWgtShown(bool shown) { m_positionWgtShown = shown; }
    bool isPositionWgtShown() const { return m_positionWgtShown; }
    // Highlight type and picked supports of the scene for a user-interface
    // mode (4 support editing, 6 drain holes).
    void resetHighlightType(UiMode mode);
    void emitSliceHeightChanged(float height);

    // The current material profile. A rebuild starts by clearing it; it is
    // loaded (non-empty material name) only when the newest package of the
    // choice for the thickness could be unpacked, decrypted and read. False
    // when it ends cleared.
    bool uncompressSliceProfile();
    bool clearSliceProfile();
    bool checkSliceValid() const;
    MaterialInfos getMaterialInfo() const;
    bool unCompressToSpecifiedDir(const QString& package, const QString& folder, bool flag);
    // Removes the files directly inside the unpack folder; false at the
    // first one that cannot be removed.
    bool removeTempFiles();
    // The private folder (owner-only access) the packages are unpacked to;
    // empty when it could not be made.
    QString unpackDir() const;

    bool m_cutKeepPartsPos = false;
    bool m_rotateSnap = true;
    std::array<int, 3> m_fontPixelSizes{{12, 16, 21}};   // px by font level
    FontSize m_fontSize = 0;
    DMachineId m_machineId = 0;
    ModelEditMode m_modelEditMode = 0;
    ModelRotateMode m_modelRotateMode = 0;
    ModelCutDir m_modelCutDir = 0;
    ModelCutMode m_modelCutMode = 0;
    UiMode m_uiMode = 0;
    MakeHoleMode m_makeHoleMode = 0;
    const DatMachine* m_machine = nullptr;   // catalogue record of m_machineId; not owned
    graph::PrintableType m_printableType = graph::PrintableType(0);
    ManufacturerInfo m_manufacturer;
    QString m_materialType;
    QString m_thickness;
    bool m_engineerModeVisible = false;
    std::vector<int> m_connectIds;
    engine::SliceProfile m_sliceProfile;

signals:
    void cutKeepPartsPosChanged(bool keepPos, QObject* source);
    void rotateSnapChanged(bool snap, QObject* source);
    void fontSizeChanged(int size, QObject* source);
    void machineIdChanged(DMachineId id, DMachineId lastId, QObject* source);
    void platformSizeChanged(DMachineId id, QObject* source);
    void modelEditModeChanged(int mode, QObject* source);
    void modelRotateModeChanged(int mode, QObject* source);
    void modelRotateSelModeChanged(int mode, QObject* source);
    void bracketEditModeChanged(int mode, QObject* source);
    void modelCutDirChanged(int dir, QObject* source);
    void modelCutModeChanged(int mode, QObject* source);
    void uiModeChanged(UiMode mode, UiMode lastMode);
    void makeHoleModeChanged(int mode, QObject* source);
    void printableTypeChanged(graph::PrintableType type);
    void sliceHeightChanged(float height);
    void machineMaterialChanged();
    void manufacturerChanged();
    void materialTypeChanged(bool history = false);
    void materialThicknessChanged();
    void themeModeChanged(ThemeMode tmode);
    void engineerModeChanged(bool visible);
    void refreshConnectedMachine();

private:
    void uninstallSources();

    ThemeMode m_themeMode = 0;
    bool m_positionWgtShown = false;
    bool m_sourcesInstalled = false;
    std::unique_ptr<QTemporaryDir> m_unpackDir;
};

#pragma once

// What the façade and the assistants read of the settings and the printer
// catalogue, behind plain functions: the scene library's headers and the
// settings' headers must not meet in one source file (both define a support
// preference record).

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace bvslicer {
struct slicer_config_t;
}

namespace sceneSettings {

// Geometry and catalogue values of one printer; valid false (and zeros)
// when the id is not in the catalogue.
struct Machine {
    bool valid = false;
    int pid = 0;
    QString color;
    float width = 0, depth = 0, height = 0, recommendX = 0, recommendY = 0;
    std::vector<std::array<float, 3>> holes;   // x, y, radius
    std::array<int, 2> smallThumb{};
    std::array<int, 2> normalThumb{};
};

// The printer's first geometry set.
Machine machine(int machineId);

// The remembered printer and material type of the settings' history.
int rememberedMachineId();
QString rememberedMaterialType();

// Path of the platform mesh to show: empty unless "platformType" is 1 and
// the printer's mesh of its platform size has a name.
QString platformMeshPath(int machineId);
QString pinMeshPath();
QString booleanModulePath();
int graphPrinterType(int machineId);

bool autoLayout();
void setAutoLayout(bool on);
bool discardZLowerPart();
bool moveToBaseAfterCut();
QString loadFileDir();
void setLoadFileDir(const QString& dir);
void syncHistory();

// The slice-product folder of the user folder.
QString sliceProductDir();
QString engineDir();
// The engine program.
QString enginePath();
// The 3MF reader program in the engine folder.
QString threeMfReaderPath();
QString programDir();
QString tempDir();

// The slicing preferences of the printer's chosen material and layer
// thickness applied to config; maxTipSize is the scene's largest support tip.
void applySliceProfile(int machineId, bvslicer::slicer_config_t& config, float maxTipSize);
// The material name of the printer's slicing choice.
QString sliceMaterialName(int machineId);

// Refills the custom-material entry of the material catalogue from the
// user's stored materials and imports the packages.
void importCustomMaterial(const QStringList& files);

}  // namespace sceneSettings

#pragma once

#include <QString>

#include <array>
#include <string>
#include <vector>

// The rules of the tool column and its panels, kept apart from the widgets
// so a plain test can call them.

// The seventeen tool buttons in column order.
enum ToolButton {
    TbPosition, TbScale, TbCopy, TbMirror, TbSelectBottom, TbLayout,
    TbHollow, TbSplit, TbHole, TbLabel, TbCut, TbDentalBase,
    TbSupport, TbSupportSettings, TbRaftSettings, TbSliceSettings, TbEngineer,
    ToolButtonCount
};

// What the buttons depend on, read at the moment of an update.
struct ToolState {
    int mode = 0;              // user-interface mode: 0 layout, 1 edit, 2 support, 3 slice
    bool models = false;       // the scene holds a model
    bool typed = false;        // a material type is chosen
    bool busy = false;         // a task runs
    int picked = 0;            // picked models
    int pickedSlc = 0;         // picked contour-stack models
    int pickedSupports = 0;    // supports and rafts of the picked models
    bool taskGiven = false;    // the update comes from a task's start or stop
    bool layoutTask = false;   // ... and that task is an automatic layout
    bool supportTask = false;  // ... and that task generates supports
    int machineId = 0;
    bool engineerFlag = false; // the engineer button was asked for
};

struct ToolStates {
    std::array<bool, ToolButtonCount> visible{};
    std::array<bool, ToolButtonCount> enabled{};
    bool home = false;
    bool slider = false;
};

ToolStates toolStates(const ToolState& s);

// The user-interface mode in which a button shows.
int toolButtonMode(int button);
// Image base of a button's four images (":/menu-" + base + state).
const char* toolImageBase(int button);
// Close rule of a button's panel-table entry: 0 never closed by a pick
// change, 1 needs a picked model, 2 needs a picked model and no picked
// contour stack; -1 for the buttons that open a modal dialog.
int toolCloseRule(int button);
// True when a visible panel with that close rule closes after a pick change.
bool closesOnPick(int rule, int picked, int pickedSlc);
// Side of the square tool buttons at a font-size level.
int toolButtonSide(int level);

// Automatic layout: the strategy a stored value selects (anything outside
// 0 to 2 is Center), and the layout type of a page (0 contour, 1 box).
int layoutStrategy(int stored);
int layoutTypeFor(int page, int strategy);

// Scale factor from a typed size or percentage. Returns false when there is
// nothing to send: no change, or a size typed for an axis of zero extent
// (which would make the factor infinite).
bool sizeScaleFactor(double typedSize, float extent, float& factor);
bool percentScaleFactor(double typedPercent, float storedPercent, float& factor);
// True when the factor moves the size shown by at least 0.001 mm.
bool scaleWorthApplying(float factor, double shownSize);
// The percentage a size is of its reference size; 100 when there is no
// reference (zero extent, or none taken yet).
float sizePercent(float size, float reference);

// Auxiliary-model library.
QString truncateText(const QString& text, int count);
bool compareWString(const std::wstring& a, const std::wstring& b);
struct AuxEntry {
    QString name;     // the common base name
    QString preview;  // absolute path of the PNG
    QString model;    // absolute path of the STL beside it
};
// The entries of one category folder: every base name with both a ".stl"
// and a ".png" file (suffixes in lower case), sorted by character code.
std::vector<AuxEntry> scanAuxFolder(const QString& folder);
// Items per row at the font-size setting; other values keep `stored`.
int auxColumnCount(int fontSetting, int stored);

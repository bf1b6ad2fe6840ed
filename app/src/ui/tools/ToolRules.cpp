/*
 * Decides which tool buttons show and accept clicks for a snapshot of mode, scene and task, and
 * supplies the numeric choices of the panels beside them. One constant table indexed by button
 * number holds each button's mode, image base and close rule; evaluating the snapshot reads the
 * modes, while the close rules are the values the pick-change check tells apart. No function keeps
 * state between calls. The folder scan alone touches the disk.
 */
#include "ToolRules.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>

namespace {
struct ButtonInfo {
    const char* image;
    int mode;
    int closeRule;
};

// Rows must follow the ToolButton order, because lookups use the enum value as an unchecked index.
// A forgotten row still compiles and leaves zeros at the end.
const ButtonInfo kButtons[ToolButtonCount] = {
    {"position", 0, 1},   {"scale", 0, 1},        {"duplicate", 0, 1}, {"mirror", 0, 1},
    {"base", 0, 2},       {"layout", 0, 0},       {"hollow", 1, 2},    {"split", 1, 2},
    {"hole", 1, 2},       {"label", 1, 2},        {"cut", 1, 2},       {"dentalBase", 1, 2},
    {"support", 2, 0},    {"supSetting", 2, -1},  {"raftSetting", 2, -1},
    {"sliceSetting", 3, -1}, {"engineer", 3, 0},
};
}  // namespace

int toolButtonMode(int button) { return kButtons[button].mode; }
const char* toolImageBase(int button) { return kButtons[button].image; }
int toolCloseRule(int button) { return kButtons[button].closeRule; }

ToolStates toolStates(const ToolState& s)
{
    ToolStates r;
    for (int b = 0; b < ToolButtonCount; ++b)
        r.visible[b] = kButtons[b].mode == s.mode;
    // Overrides what the loop stored for this button, so it must come after it.
    r.visible[TbEngineer] = s.mode == 3 && (s.machineId == 21 || s.engineerFlag);
    r.home = s.typed;

    const bool base = s.models && s.typed;
    const bool idle = !s.busy;
    const bool layoutMode = s.mode == 0 && base;
    const bool editMode = s.mode == 1 && base;
    const bool picked = s.picked > 0;
    const bool noSupports = s.pickedSupports <= 0;
    const bool noSlc = s.pickedSlc <= 0;
    auto& e = r.enabled;
    e[TbPosition] = e[TbCopy] = e[TbMirror] = layoutMode && picked && idle;
    e[TbScale] = layoutMode && picked && noSupports && idle;
    e[TbSelectBottom] = layoutMode && picked && noSupports && noSlc && idle;
    // A running layout keeps its own button usable; only another task's
    // start or stop disables it.
    e[TbLayout] = layoutMode && !(s.taskGiven && s.busy && !s.layoutTask);
    // Contour stacks may be among the picks as long as one pick is not: 2 picked with 1 stack
    // passes, 2 with 2 fails.
    e[TbHollow] = e[TbHole] = e[TbLabel] = editMode && picked && s.pickedSlc != s.picked && idle;
    e[TbSplit] = false;
    e[TbCut] = e[TbDentalBase] = editMode && picked && noSupports && noSlc && idle;
    e[TbSupport] = s.mode == 2 && base && !(s.taskGiven && s.busy && !s.supportTask);
    e[TbSupportSettings] = s.mode == 2 && s.typed;
    e[TbRaftSettings] = false;
    // Needs no model in the scene, only a chosen material and no running task.
    e[TbSliceSettings] = s.mode == 3 && s.typed && idle;
    e[TbEngineer] = s.mode == 3 && s.typed;
    r.slider = base && idle;
    return r;
}

bool closesOnPick(int rule, int picked, int pickedSlc)
{
    if (rule == 1)
        return picked == 0;
    if (rule == 2)
        return picked == 0 || pickedSlc > 0;
    return false;
}

int toolButtonSide(int level)
{
    // Any level other than 0 and 1 takes the largest factor; the sides come to 30, 40 and 52.
    const double f = level == 0 ? 0.75 : level == 1 ? 1.0 : 1.3;
    return int(40 * f);
}

int layoutStrategy(int stored)
{
    return stored >= 0 && stored <= 2 ? stored : 0;
}

int layoutTypeFor(int page, int strategy)
{
    static const int contour[3] = {6, 5, 4};
    static const int box[3] = {9, 8, 7};
    // An unmapped strategy gives 6 even on the box page, so pass a stored value through
    // layoutStrategy first: 99 becomes 0, then 9 on page 1.
    if (strategy < 0 || strategy > 2)
        return 6;
    if (page == 0)
        return contour[strategy];
    if (page == 1)
        return box[strategy];
    return 6;
}

bool sizeScaleFactor(double typedSize, float extent, float& factor)
{
    // Written as a negation so that NaN is refused along with zero and negative extents.
    if (!(extent > 0.0f))
        return false;
    factor = float(typedSize / extent);
    // By now factor is already overwritten: a typed 0 stores 0 and returns false, so use it only
    // on true.
    return std::isfinite(factor) && factor > 0.0f;
}

bool percentScaleFactor(double typedPercent, float storedPercent, float& factor)
{
    if (!(storedPercent > 0.0f))
        return false;
    factor = float(typedPercent / storedPercent);
    return std::isfinite(factor) && factor > 0.0f;
}

bool scaleWorthApplying(float factor, double shownSize)
{
    return std::fabs(1.0 - factor) * shownSize >= double(0.001f);
}

float sizePercent(float size, float reference)
{
    if (!(reference > 0.0f) || !std::isfinite(reference) || !std::isfinite(size))
        return 100.0f;
    return 100.0f * size / reference;
}

QString truncateText(const QString& text, int count)
{
    if (text.size() <= count)
        return text;
    return text.left(count) + "...";
}

bool compareWString(const std::wstring& a, const std::wstring& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

namespace {
std::wstring codePoints(const QString& s)
{
    std::wstring w;
    for (uint c : s.toUcs4())
        w.push_back(wchar_t(c));
    return w;
}

QString baseName(const QFileInfo& info)
{
    // Cuts at the first dot, while suffix() reads after the last: two.part.stl has base two and
    // suffix stl.
    return info.fileName().section('.', 0, 0);
}
}  // namespace

std::vector<AuxEntry> scanAuxFolder(const QString& folder)
{
    QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    std::vector<std::wstring> models, previews;
    std::map<std::wstring, QString> previewPath, modelPath;
    for (const QFileInfo& f : files) {
        const std::wstring name = codePoints(baseName(f));
        if (f.suffix() == "stl") {
            models.push_back(name);
            // emplace keeps the first path listed, so of two STL files sharing a base name the
            // later path is ignored.
            modelPath.emplace(name, f.absoluteFilePath());
        } else if (f.suffix() == "png") {
            previews.push_back(name);
            previewPath.emplace(name, f.absoluteFilePath());
        }
    }
    std::sort(models.begin(), models.end(), compareWString);
    std::sort(previews.begin(), previews.end(), compareWString);
    std::vector<std::wstring> both;
    // Both lists must already be sorted with the comparator given here.
    std::set_intersection(models.begin(), models.end(), previews.begin(), previews.end(), std::back_inserter(both),
                          compareWString);
    std::vector<AuxEntry> entries;
    for (const std::wstring& n : both) {
        AuxEntry e;
        // Reads the wide characters as uint, which needs a 32-bit wchar_t.
        e.name = QString::fromUcs4(reinterpret_cast<const uint*>(n.data()), int(n.size()));
        e.preview = previewPath[n];
        // The model is the entry's own STL file in the same folder, found by
        // the scan; editing the preview path as text could point elsewhere
        // when a folder name contains ".png".
        e.model = modelPath[n];
        entries.push_back(e);
    }
    return entries;
}

int auxColumnCount(int fontSetting, int stored)
{
    if (fontSetting >= 0 && fontSetting <= 2)
        return fontSetting + 3;
    return stored;
}

/*
 * Builds the catalogue of built-in data: tool defaults, languages, two printers with their slicing
 * and support solutions, and a material entry. The constructor assembles it from constant tables
 * and small builder functions. The static lookups then scan the shared instance's lists by id or
 * code and throw std::runtime_error when nothing matches. They return references into the
 * catalogue, so a caller that writes through one changes the built-in value for everybody; copy it
 * first if only a starting value is wanted.
 */
#include "DataMgr.h"

#include "Singleton.h"

#include <stdexcept>

namespace {

// Arguments are positional: frame x, y, z, then image x, y, z, then recommended x, y. All are
// floats, so the compiler will not notice swapped values.
DatPlatformSize platform(float fx, float fy, float fz, float ix, float iy, float iz, float rx, float ry)
{
    DatPlatformSize p;
    p.frameX = fx; p.frameY = fy; p.frameZ = fz;
    p.imageX = ix; p.imageY = iy; p.imageZ = iz;
    p.recommendedX = rx; p.recommendedY = ry;
    return p;
}

// Holds resource paths only; they resolve once initConfigResources has registered the pictures.
QMap<ImgType, QStringList> examplePictures()
{
    QMap<ImgType, QStringList> images;
    images.insert(0, {":/mac-model01"});
    images.insert(1, {":/mac-mouth01", ":/mac-mouth02", ":/mac-mouth03", ":/mac-mouth04"});
    images.insert(2, {":/mac-project01", ":/mac-project02", ":/mac-project03", ":/mac-project04"});
    return images;
}

// The one offset is used for both inner and outer. Fields not set here keep the defaults of
// SlicePrefDLP.
DatDLPSln builtInSliceSolution(float innerOuterOfs)
{
    SlicePrefDLP p;
    p.layerHeight = 0.05f;
    p.baseTime = 2.6f;
    p.attachTime = 20;
    p.gradualTimeLayer = 2;
    p.xAdjust = 100.2f;
    p.yAdjust = 100.2f;
    p.innerOfs = innerOuterOfs;
    p.outerOfs = innerOuterOfs;
    DatDLPSln sln;
    // Lookups must use this same id: solutionDLP(20, -1) returns the list whose only entry has
    // layer height 0.05 and offsets 0.01.
    sln.materialId = -1;
    sln.prefs.append(p);
    return sln;
}

// One row of the tables below, which are filled by position. A new or moved field needs the same
// change in every row, since neighbouring doubles or bools swap silently.
struct SupportRow {
    SupportSlnId id;
    const char* name;
    double overhang, space, raise;
    bool linkPosts, yConnection, exterior;
    double tipSize, tipAngle, postSize, baseSize, baseHeight;
    bool tipBall;
    double tipBallSize;
    bool bottomSupport;
    double bottomThickness;
    int raftType;
    double raftHeight;
};

DatSupportSln supportSolution(const SupportRow& r)
{
    DatSupportSln s;
    s.id = r.id;
    s.name = QString::fromUtf8(r.name);
    SupportPref& p = s.pref;
    p.overhagThresh = r.overhang;
    p.space = r.space;
    p.raiseHeight = r.raise;
    p.linkPosts = r.linkPosts;
    p.yConnection = r.yConnection;
    p.exteriorSupport = r.exterior;
    p.tipSize = r.tipSize;
    p.tipAngle = r.tipAngle;
    p.postSize = r.postSize;
    p.baseSize = r.baseSize;
    p.baseHeight = r.baseHeight;
    p.tipBall = r.tipBall;
    p.tipBallSize = r.tipBallSize;
    p.bottomSupport = r.bottomSupport;
    p.bottomThickness = r.bottomThickness;
    p.raftType = r.raftType;
    p.raftHeight = r.raftHeight;
    return s;
}

// Ids are unique within one printer only, so a lookup needs the machine id too. Solution 11 has a
// space of 1.5 here but 1.3 in the next table, and 8 exists only here.
const SupportRow kUltraSupports[] = {
    {0, "General", 45, 2.5, 2.0, true, true, true, 0.6, 45, 1.0, 1.2, 1.0, true, 0.7, false, 0.8, 1, 0.5},
    {11, "Dental Model", 40, 1.5, 2.0, true, true, true, 0.55, 45, 0.8, 1.0, 1.0, true, 0.6, false, 0.8, 1, 0.5},
    {12, "Surgical Guide", 35, 2.3, 2.0, true, true, true, 0.55, 45, 0.8, 1.0, 1.0, true, 0.6, false, 0.8, 1, 0.5},
    {8, "Temp", 35, 1.7, 2.0, true, true, true, 0.55, 45, 0.8, 1.0, 1.0, true, 0.6, false, 0.8, 1, 0.5},
};

// Row order becomes the order of the printer's solution list, so General comes last here; lookups
// by id do not depend on it.
const SupportRow k6KSupports[] = {
    {11, "BV Dental model", 40, 1.3, 2.0, false, true, true, 0.55, 45, 0.8, 1.0, 1.0, true, 0.55, true, 0.8, 2, 0.5},
    {12, "BV Surgical Guide", 35, 2.5, 2.0, false, true, true, 0.55, 45, 0.8, 1.0, 1.0, true, 0.6, false, 0.8, 2, 0.5},
    {0, "General", 40, 2.5, 2.0, false, true, true, 0.5, 45, 0.8, 1.0, 1.0, true, 0.6, false, 0.8, 2, 0.5},
};

// What both printers of the catalogue share: white LCD printers with network
// links only, a 5760 x 3600 screen, the example pictures, one built-in slicing
// solution and their support solutions.
template <std::size_t N>
DatMachine lirraMachine(DMachineId id, const char* name, const char* fullName, int pid, const char* image,
                        float innerOuterOfs, const SupportRow (&supports)[N])
{
    DatMachine m;
    m.id = id;
    m.name = QString::fromUtf8(name);
    m.color = QStringLiteral("white");
    m.auxFlag = false;
    m.usbLink = false;
    m.wifiLink = true;
    m.ethernetLink = true;
    m.pid = pid;
    m.resolution = {5760, 3600};
    m.auxType = 3;
    m.fullName = fullName;
    m.type = QStringLiteral("LCD");
    m.image = QString::fromUtf8(image);
    m.auxValue = 0;
    m.images = examplePictures();
    m.solution.dlpSlns.append(builtInSliceSolution(innerOuterOfs));
    // N is deduced from the table passed in, so a row can be added to either table without
    // updating a count.
    for (const SupportRow& r : supports)
        m.solution.supportSlns.append(supportSolution(r));
    return m;
}

} // namespace

DataMgr::DataMgr()
{
    // Tool defaults do not depend on the lists filled below, so their order among themselves is
    // free.
    initMakeHoleCfg();
    initBracketCfg();
    initExtractShellCfg();
    initDentalBaseCfg();
    initFontModelCfg();

    m_languages.append({QStringLiteral("en_US"), QStringLiteral("English"), false});
    m_languages.append({QStringLiteral("zh_CN"), QString::fromUtf8("简体中文"), false});

    {
        DatMachine m = lirraMachine(20, "Lirra Ultra", "Brenthaval Lirra Ultra", 280, ":/mac_lirraUltra", 0.01f,
                                    kUltraSupports);
        // The count must match the platform entries filled in: index 0 is the full 197 x 122
        // platform, index 1 the 40 x 58 one.
        m.platformSizeCount = 2;
        // The image size exceeds the frame and fits the 5760 x 3600 screen: 198.14 / 5760 and
        // 123.84 / 3600 both give about 0.0344. Both platforms share it, as only the frame and
        // recommended sizes shrink.
        m.platforms[0] = platform(197, 122, 180, 198.14f, 123.84f, 180, 197, 122);
        m.platforms[1] = platform(40, 58, 180, 198.14f, 123.84f, 180, 40, 58);
        m.smallThumb = {192, 108};
        m.normalThumb = {352, 198};
        m.platformMesh = {QStringLiteral("platform-lirra-ultra.stl"),
                          QStringLiteral("platform-lirra-ultra-s.stl")};
        m_machines.append(m);
    }
    {
        DatMachine m = lirraMachine(21, "Lirra 6K", "Brenthaval Lirra 6K", 271, ":/mac_lirra6K", 0, k6KSupports);
        m.platformSizeCount = 1;
        // Here the image size equals the frame, and the height is 200 instead of 180.
        m.platforms[0] = platform(197, 122, 200, 197, 122, 200, 197, 122);
        m.smallThumb = {180, 180};
        m.normalThumb = {410, 410};
        m_machines.append(m);
    }

    m_materialsDLP.append({0, QStringLiteral("[Custom Material]")});
}

DataMgr* DataMgr::instance() { return Singleton<DataMgr>::instance(); }

// Each of these assigns a freshly constructed record, so calling one again resets that tool alone
// to its defaults.
void DataMgr::initMakeHoleCfg() { m_makeHole = CfgMakeHole(); }
void DataMgr::initBracketCfg() { m_bracket = CfgBracket(); }
void DataMgr::initExtractShellCfg() { m_extractShell = CfgExtractShell(); }
void DataMgr::initDentalBaseCfg() { m_dentalBase = CfgDentalBase(); }
void DataMgr::initFontModelCfg() { m_fontModel = CfgFontModel(); }

// The match is exact and case-sensitive: "en_US" is found, while "en" or "en_us" throws.
DatLanguage& DataMgr::language(const QString& code)
{
    for (DatLanguage& l : instance()->m_languages)
        if (l.code == code)
            return l;
    throw std::runtime_error("invalid language");
}

// The solution lookups below go through this function, so an unknown machine fails here before any
// solution is searched.
DatMachine& DataMgr::machine(int id)
{
    for (DatMachine& m : instance()->m_machines)
        if (m.id == id)
            return m;
    throw std::runtime_error("invalid machine id");
}

DatMaterialDLP& DataMgr::materialDLP(int id)
{
    for (DatMaterialDLP& m : instance()->m_materialsDLP)
        if (m.id == id)
            return m;
    throw std::runtime_error("invalid material id");
}

// The first solution with this material id wins. The result is the whole list of settings, not one
// entry.
QVector<SlicePrefDLP>& DataMgr::solutionDLP(int machineId, int materialId)
{
    for (DatDLPSln& s : machine(machineId).solution.dlpSlns)
        if (s.materialId == materialId)
            return s.prefs;
    throw std::runtime_error("invalid material id");
}

// For example, solutionSupport(20, 8) finds the "Temp" settings, while solutionSupport(21, 8)
// throws because that printer has no such row.
SupportPref& DataMgr::solutionSupport(int machineId, int slnId)
{
    for (DatSupportSln& s : machine(machineId).solution.supportSlns)
        if (s.id == slnId)
            return s.pref;
    throw std::runtime_error("invalid support solution id");
}

bool DataMgr::findSolutionDLP(int machineId, const QString& name)
{
    for (const DatDLPSln& s : machine(machineId).solution.dlpSlns)
        if (materialDLP(s.materialId).name == name)
            return true;
    return false;
}

// False means that the machine is known but has no built-in solution of exactly this name; an
// unknown machine throws instead. "General" is found for both printers, "Dental Model" only for
// 20.
bool DataMgr::findSolutionSupport(int machineId, const QString& name)
{
    for (const DatSupportSln& s : machine(machineId).solution.supportSlns)
        if (s.name == name)
            return true;
    return false;
}

/*
 * Holds the conversions between stored support settings and what the panel and the edit dialog
 * show. Raft shapes and profile entries serve the panel; editDlgFill and editDlgResult are a pair,
 * turning a common support record into field contents and back, with a negative number standing
 * for a field without a common value.
 */
#include "SupportRules.h"

#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "DataMgr.h"
#include "SupportSlnAid.h"

#include <stdexcept>

namespace supportRules {

int raftButtonForShape(int shape)
{
    return shape == 1 ? 0 : shape == 2 ? 1 : 2;
}

// Inverse of raftButtonForShape for shapes 0, 1 and 2. Another shape, say 7, shows as button 2 and
// so comes back as 0.
int raftShapeForButton(int button)
{
    return button == 0 ? 1 : button == 1 ? 2 : 0;
}

QVector<ProfileItem> profileItems(const QStringList &userNames, const QVector<QPair<int, QString>> &builtIns,
                                  QString (*translate)(const QString &))
{
    QStringList names = userNames;
    names.sort();
    QVector<ProfileItem> items;
    // User profiles share id -1, and the star is added to the shown text only.
    for (const QString &name : names)
        items.push_back({-1, name, name + QStringLiteral(" *")});
    for (const auto &b : builtIns)
        items.push_back({b.first, b.second, translate ? translate(b.second) : b.second});
    return items;
}

int findProfile(const QVector<ProfileItem> &items, int id, const QString &name)
{
    // Both parts must match, as the name alone tells user profiles apart.
    for (int i = 0; i < items.size(); ++i)
        if (items[i].id == id && items[i].name == name)
            return i;
    return -1;
}

SupportPref currentSupportPrefSafe()
{
    try {
        return SupportSlnAid::currentSupportSln();
    } catch (const std::exception &) {
        const DMachineId machine = SupportSlnAid::currentMachine();
        const QList<DatSupportSln> &builtIns = DataMgr::machine(machine).solution.supportSlns;
        // Without built-in profiles only default-constructed parameters are left.
        if (builtIns.isEmpty())
            return SupportPref();
        return ConfigMgr::solutionSupport(machine, builtIns.first().id);
    }
}

EditDlgFill editDlgFill(const StructureParam &common, unsigned flags, const SupportPref &fallback)
{
    EditDlgFill fill;
    const bool connectorsOnly = flags == AnyPicked;
    // Both arrays must follow the field indices that editDlgResult reads by name.
    const double values[EditFieldCount] = {common.tipDiameter, common.tipAngle,    common.postDiameter,
                                           common.baseDiameter, common.baseHeight, common.tipBallDiameter};
    const double fallbacks[EditFieldCount] = {fallback.tipSize,  fallback.tipAngle,   fallback.postSize,
                                              fallback.baseSize, fallback.baseHeight, fallback.tipBallSize};
    for (int f = 0; f < EditFieldCount; ++f) {
        // Zero is a real value; only negatives take the fallback.
        if (values[f] >= 0) {
            fill.fields[f] = {values[f], false};
        } else {
            // The pillar is the one field connectors have too: it is marked
            // whatever was picked.
            fill.fields[f] = {fallbacks[f], f == PostSize || !connectorsOnly};
        }
    }
    fill.ballState = common.tipType == 1 ? 2 : common.tipType == 2 ? 0 : 1;
    fill.othersEnabled = !connectorsOnly;
    return fill;
}

StructureParam editDlgResult(const double values[EditFieldCount], const bool marked[EditFieldCount], int ballState)
{
    // A marked field returns as -1, whatever number it displays, so the fallback is never mistaken
    // for an entered value.
    auto pick = [&](int f) { return marked[f] ? -1.0f : float(values[f]); };
    StructureParam p;
    p.tipType = ballState == 2 ? 1 : ballState == 0 ? 2 : 0;
    p.postDiameter = pick(PostSize);
    p.tipDiameter = pick(TipSize);
    p.tipAngle = pick(TipAngle);
    p.tipBallDiameter = pick(BallSize);
    p.baseDiameter = pick(BaseSize);
    p.baseHeight = pick(BaseHeight);
    return p;
}

int editDlgMinWidth(int level)
{
    return level == 0 ? 320 : level == 1 ? 480 : 640;
}

}  // namespace supportRules

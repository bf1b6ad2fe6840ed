/*
 * Works out the support preferences in force for the current printer. The machine id selects the
 * stored support choice; in normal mode that choice is expanded into a preset, and in expert mode
 * it names a profile to fetch. currentSupportSln is where the two ways meet, steered by the shared
 * expertMode flag.
 */
#include "SupportSlnAid.h"

#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"

namespace {

std::function<DMachineId()>& machineSource()
{
    // Created on first call, so a source can be registered regardless of static initialisation
    // order.
    static std::function<DMachineId()> source;
    return source;
}

} // namespace

void SupportSlnAid::setCurrentMachineSource(std::function<DMachineId()> source)
{
    machineSource() = std::move(source);
}

DMachineId SupportSlnAid::currentMachine()
{
    return machineSource() ? machineSource()() : ConfigMgr::instance()->history.machineId;
}

CfgSupportDLPSln& SupportSlnAid::currentSupportSlnCfg() { return ConfigMgr::supportSln(currentMachine()); }

bool SupportSlnAid::syncCurrentSupportSlnCfg() { return ConfigMgr::syncSupportDLP(); }

SupportPref& SupportSlnAid::currentSupportExpertSln()
{
    const CfgSupportDLPSln& choice = currentSupportSlnCfg();
    // An id of -1 marks a user profile, looked up by name; other ids refer to a built-in solution.
    // Both return a reference to the managed record, so writing through it changes that record.
    if (choice.slnId == -1)
        return CustomSupSlnMgr::sln(currentMachine(), choice.slnName);
    return ConfigMgr::solutionSupport(currentMachine(), choice.slnId);
}

SupportPref SupportSlnAid::normalSln(const CfgSupportDLPSln& choice)
{
    SupportPref p;
    p.overhagThresh = 40;
    p.tipAngle = 45;
    p.exteriorSupport = true;
    p.bottomSupport = false;
    p.bottomThickness = double(0.8f);
    p.raiseHeight = double(choice.LiftHeight);
    p.raftType = choice.RaftShape;
    p.raftOffset = 2.0;
    p.raftHeight = 0.5;

    static const double kSpace[] = {3.5, 2.5, double(1.8f)};
    // An index outside 0 to 2 leaves the record's default spacing of 2.5, the same as density 1.
    if (choice.Density >= 0 && choice.Density <= 2)
        p.space = kSpace[choice.Density];

    struct Strength {
        double tipSize, postSize, baseSize, tipBallSize;
        bool linkPosts, yConnection;
    };
    // Rows are indexed by Intensity. Intensity 1 gives tip 0.6, post 1.0, base 1.5 and linked
    // posts; row 2 also turns yConnection off. The float literals are widened on purpose-sensitive
    // values: double(0.6f) is not equal to 0.6 in an exact comparison.
    static const Strength kStrength[] = {
        {0.5, double(0.8f), 1.0, double(0.55f), false, true},
        {double(0.6f), 1.0, 1.5, double(0.7f), true, true},
        {double(0.65f), double(1.2f), double(1.8f), double(0.7f), true, false},
    };
    if (choice.Intensity >= 0 && choice.Intensity <= 2) {
        const Strength& s = kStrength[choice.Intensity];
        p.tipSize = s.tipSize;
        p.postSize = s.postSize;
        p.baseSize = s.baseSize;
        p.tipBallSize = s.tipBallSize;
        p.linkPosts = s.linkPosts;
        p.yConnection = s.yConnection;
        p.baseHeight = 1.0;
        p.tipBall = true;
    }
    return p;
}

SupportPref SupportSlnAid::currentSupportNormalSln() { return normalSln(currentSupportSlnCfg()); }

SupportPref SupportSlnAid::currentSupportSln()
{
    if (!expertMode)
        return currentSupportNormalSln();
    const CfgSupportDLPSln& choice = currentSupportSlnCfg();
    // A copy, so the raft shape and lift height of the choice override the profile's values
    // without altering the stored profile.
    SupportPref p = currentSupportExpertSln();
    p.raftType = choice.RaftShape;
    p.raiseHeight = double(choice.LiftHeight);
    return p;
}

void SupportSlnAid::setExpertMode(bool on) { expertMode = on; }

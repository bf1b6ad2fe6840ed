// Runs one start of the settings manager in its own process, applies the
// changes named on the command line and prints the settings in memory as
// key=value lines. The settings tests use it to look at a restart.

#include "ConfigMgr.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// The value is written as UTF-8 and is not escaped, so a line break inside it would split the line
// for a reader of key=value pairs.
void print(const char* key, const QString& value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}
// Numbers and flags both arrive here as double, so true prints as 1. 17 digits are enough to read
// the same double back; a float shows its widened value, for example 0.1f as 0.10000000149011612.
void print(const char* key, double value) { std::printf("%s=%.17g\n", key, value); }

// Prints the loaded settings, not the stored file, so a restart is seen by running the program
// again without actions.
void dump()
{
    ConfigMgr* c = ConfigMgr::instance();
    print("language", c->language);
    print("overhangThresh", c->overhangThresh);
    print("fontSize", c->fontSize);
    print("connectMode", c->history.connectMode);
    print("machineId", c->history.machineId);
    print("showOpenGLExcept", c->showOpenGLExcept);
    const QRect r = c->history.windowRect;
    print("windowRect", QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    for (int id : {20, 21}) {
        const QByteArray p = QByteArray::number(id);
        // Keys built with + are QByteArray temporaries that convert to const char*. They live
        // until the end of the statement, long enough for print().
        print("hasSlice" + p, c->slices.contains(id));
        // The lookup is guarded because operator[] on a Qt map adds a default entry for a missing
        // key, and the dump would then change what it reports.
        if (c->slices.contains(id)) {
            const CfgSlice& s = c->slices[id];
            print("slice" + p + ".previewAfterSlice", s.previewAfterSlice);
            print("slice" + p + ".printAfterSlice", s.printAfterSlice);
            print("slice" + p + ".printSpeedMode", s.printSpeedMode);
            print("slice" + p + ".material", s.material);
            print("slice" + p + ".materialName", s.materialName);
            print("slice" + p + ".solution", s.solution);
            print("slice" + p + ".customHeight", s.customHeight);
        }
        print("hasSupport" + p, c->supportSlns.contains(id));
        if (c->supportSlns.contains(id)) {
            const CfgSupportDLPSln& s = c->supportSlns[id];
            print("support" + p + ".slnId", s.slnId);
            print("support" + p + ".slnName", s.slnName);
            print("support" + p + ".RaftShape", s.RaftShape);
            print("support" + p + ".Density", s.Density);
            print("support" + p + ".Intensity", s.Intensity);
            print("support" + p + ".LiftHeight", s.LiftHeight);
        }
        // -1 stands for a machine with no entry; value() does not add one.
        print("platformSize" + p, c->platformSizes.value(id, -1));
    }
    print("makeHole.cylinderDiameter", c->makeHole.cylinderDiameter);
    print("dentalBase.height", c->dentalBase.height);
    print("dentalBase.holePosition", c->dentalBase.holePosition);
    print("dentalBase.smooth", c->dentalBase.smooth);
    print("contourLayout.space", c->contourLayout.space);
    print("boxLayout.strategy", c->boxLayout.strategy);
    print("fontModel.content", c->fontModel.content);
    print("eraser.size", c->eraser.size);
    print("bracket.postDiameter", c->bracket.postDiameter);
    print("extractShell.shellThickness", c->extractShell.shellThickness);
    print("extractShell.precision", c->extractShell.precision);
    print("engineerModeExpireTime", c->engineerModeExpireTime);
}

// Carries out one named action: it changes the settings in memory, then calls the matching sync
// function and passes on its result. An action can therefore fail to be stored while dump() still
// prints the new values.
bool apply(const QString& action)
{
    ConfigMgr* c = ConfigMgr::instance();
    if (action == "support21") {
        // The values are given by position, in the order dump() prints them: slnId 11, the name,
        // RaftShape 2, Density 0, Intensity 2, LiftHeight 1.5.
        ConfigMgr::supportSln(21) = CfgSupportDLPSln{11, "BV Dental model", 2, 0, 2, 1.5f};
        return ConfigMgr::syncSupportDLP();
    }
    if (action == "slice21") {
        // The reference leads into the shared settings, so the assignments below are what
        // syncSlice(21) finds. A copy would leave them unchanged.
        CfgSlice& s = ConfigMgr::slice(21);
        s.previewAfterSlice = true;
        s.material = -1;
        s.materialName = "mine";
        s.solution = 0;
        return ConfigMgr::syncSlice(21);
    }
    if (action == "dental") {
        c->dentalBase.holePosition = 2;
        c->dentalBase.height = 12;
        c->dentalBase.smooth = false;
        return ConfigMgr::syncDentalBase();
    }
    if (action == "platform21")
        return ConfigMgr::syncMachinePlatformSize(21, PlatformSmall);
    if (action == "tools") {
        c->makeHole.cylinderDiameter = 2.5;
        c->contourLayout.space = 3;
        c->boxLayout.strategy = 2;
        c->fontModel.content = "Hi";
        c->eraser.size = 4;
        c->bracket.postDiameter = 5;
        c->extractShell.shellThickness = 1.5;
        // && stops at the first sync that fails, so the groups after it are not synced, although
        // all values above are already changed in memory.
        return ConfigMgr::syncMakeHole() && ConfigMgr::syncContourLayout() && ConfigMgr::syncBoxLayout()
            && ConfigMgr::syncFontModel() && ConfigMgr::syncEraser() && ConfigMgr::syncBracket()
            && ConfigMgr::syncExtractShell();
    }
    if (action == "expiry")
        return ConfigMgr::syncEngineerModePasswordExpireTime(QString());
    // The message goes to stderr, which keeps stdout to key=value lines. The false result is
    // counted as a failure by main().
    std::fprintf(stderr, "unknown action %s\n", qPrintable(action));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The variable lets a test choose the resolution of the pretended screen. Text that is not a
    // number gives 0, not 96.
    const double dpi = qEnvironmentVariableIsSet("BV_SCREEN_DPI") ? qgetenv("BV_SCREEN_DPI").toDouble() : 96;
    // Installed before the first instance(), so the start works with these fixed screen values and
    // needs no display. dpi is captured by value.
    ConfigMgr::setScreenSource([dpi] {
        ScreenInfo s;
        s.logicalDpi = dpi;
        s.availableGeometry = QRect(0, 0, 1280, 800);
        s.titleBarHeight = 20;
        return s;
    });
    // The start is complete before the first action is applied.
    ConfigMgr::instance();
    int failed = 0;
    // Actions run in the order given, and one that fails does not stop those after it.
    for (int i = 1; i < argc; ++i)
        if (!apply(QString::fromLocal8Bit(argv[i])))
            ++failed;
    // The settings are printed even after failures; the exit status is the number of failed
    // actions, so 0 means that each one succeeded.
    dump();
    return failed;
}

/*
 * Finds the current font level, from a registered source first, then the loaded settings, then a
 * fixed default, and scales pixel sizes by it.
 */
#include "FontLevel.h"

#include "ConfigMgr.h"
#include "Singleton.h"
#include "Utils.h"

namespace {
std::function<int()> &levelSource()
{
    static std::function<int()> source;
    return source;
}
}

int currentFontLevel()
{
    // An empty function counts as no source, so registering one brings back the fallback.
    if (levelSource())
        return levelSource()();
    if (Singleton<ConfigMgr>::exists())
        return Singleton<ConfigMgr>::instance()->fontSize;
    return 1;
}

void setFontLevelSource(std::function<int()> source)
{
    levelSource() = std::move(source);
}

int scaledPx(int basePx, int level)
{
    // The cast cuts the fraction off: a factor of 1.25 would turn 15 into 18.75 and then 18.
    return int(float(basePx) * float(Utils::fontScaleFactor(level)));
}

int scaledPx(int basePx)
{
    return scaledPx(basePx, currentFontLevel());
}

#include "graph/ColorManager.h"

#include "graph/Singleton.h"

namespace graph {

ColorManager* ColorManager::instance() { return Singleton<ColorManager>::instance(); }

}  // namespace graph

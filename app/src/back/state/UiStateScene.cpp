/*
 * Links the shared state and the scene in both directions. The free functions turn plain values
 * into the scene's own types and forward them to GraphMgr or SliceDlgAid. The other way, the
 * façade pulls what it needs from a SceneView, which reads the UiStateMgr at each call. One view
 * is installed at a time, and its state must outlive it or uninstall it first.
 */
#include "UiStateScene.h"

#include "GraphMgr.h"
#include "ScenePorts.h"
#include "SliceDlgAid.h"
#include "UiStateMgr.h"

#include <QMetaType>

#include <memory>
#include <type_traits>
#include <utility>

namespace uiStateScene {

namespace {

// What the scene façade reads of the shared state.
class SceneView : public SceneUiState {
public:
    explicit SceneView(UiStateMgr* state) : m_state(state) {}

    int machineId() override { return m_state->m_machineId; }
    QString materialType() override { return m_state->m_materialType; }
    int cutDirection() override { return m_state->m_modelCutDir; }
    bool cutKeepPartsPos() override { return m_state->m_cutKeepPartsPos; }
    void setPrintableType(graph::PrintableType type) override
    {
        // The base class takes the type first, so it is already up to date when the state emits
        // its signal and slots run.
        SceneUiState::setPrintableType(type);
        m_state->setPrintableType(type);
    }

    UiStateMgr* state() const { return m_state; }

private:
    UiStateMgr* m_state;
};

// The single owner of the installed view, created on first use and empty while no state is
// installed.
std::unique_ptr<SceneView>& installed()
{
    static std::unique_ptr<SceneView> view;
    return view;
}

// The façade gains the drain-hole preview with its hole tools; until it has
// it there is no preview to remove.
template <typename G, typename = void>
struct HasHolePreview : std::false_type {};
// Chosen only if calling resetPreviewedHole() on a G compiles; otherwise the false case above
// applies.
template <typename G>
struct HasHolePreview<G, std::void_t<decltype(std::declval<G&>().resetPreviewedHole())>> : std::true_type {};

// Has to be a template: the untaken branch is dropped only when the condition depends on a
// template parameter. In a plain function the call would have to compile in any case.
template <typename G>
void resetHolePreview(G* g)
{
    if constexpr (HasHolePreview<G>::value)
        g->resetPreviewedHole();
}

}  // namespace

void setFrameSize(const Frame& f)
{
    GraphMgr::instance()->setFrameSize(f.x, f.y, f.z, f.recommendX, f.recommendY);
}

void setPlatHoles(const std::vector<Hole>& holes)
{
    std::vector<graph::PlatHole> plat;
    plat.reserve(holes.size());
    for (const Hole& h : holes) {
        graph::PlatHole p;
        p.x = h.x;
        p.y = h.y;
        p.radius = h.radius;
        plat.push_back(p);
    }
    GraphMgr::instance()->setPlatHoles(plat);
}

void updatePlatformModel() { GraphMgr::instance()->updatePlatformModel(); }

// The number is cast without a check, so callers must pass a valid mode, as draggingModeFor() does
// with 0, 1, 3, 4 or 5.
void setDraggingMode(int mode) { GraphMgr::instance()->setDraggingMode(graph::DraggingMode(mode)); }

void enableFacetPick(bool on) { GraphMgr::instance()->enableFacetPick(on); }

int renderMode() { return int(GraphMgr::instance()->getRenderMode()); }

void resetPreviewedHole() { resetHolePreview(GraphMgr::instance()); }

void setHighlightType(int type) { GraphMgr::instance()->setHighlightType(graph::HighlightType(type)); }

void clearPickedSupports() { GraphMgr::instance()->clearPickedSupports(); }

bool getBaseProfile(engine::SliceProfile& profile) { return SliceDlgAid::instance()->getBaseProfile(profile); }

void install(UiStateMgr* state)
{
    auto view = std::make_unique<SceneView>(state);
    // The façade is given the new view before the assignment below destroys the old one, so it is
    // not left pointing at a dead object.
    SceneUiState::install(view.get());
    installed() = std::move(view);
}

void uninstall(UiStateMgr* state)
{
    // Only the state that is installed may uninstall; a second state going away leaves the view
    // alone.
    if (!installed() || installed()->state() != state)
        return;
    // The façade lets go of the view before it is destroyed.
    SceneUiState::install(nullptr);
    installed().reset();
}

void registerMetaTypes()
{
    // Queued connections look types up by the text in the signal's signature, so each name must
    // match the spelling used there, aliases included.
    qRegisterMetaType<graph::PrintableType>("graph::PrintableType");
    qRegisterMetaType<DMachineId>("DMachineId");
    qRegisterMetaType<UiMode>("UiMode");
    qRegisterMetaType<ThemeMode>("ThemeMode");
}

}  // namespace uiStateScene

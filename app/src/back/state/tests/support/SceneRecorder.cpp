/*
 * Runs the scene library's real managers behind the program's façade and notes selected calls in
 * one text log. The recording classes write an entry first and then hand the call to their base
 * class, so the scene changes as it would in the program. Everything hangs on one lazily made
 * set-up object that lives until the process ends. The log and the note are kept apart from it, so
 * tests can add their own entries between the scene calls.
 */
#include "support/SceneRecorder.h"

#include "GraphMgr.h"

#include "graph/EditManagerImpl.h"
#include "graph/ModelManager.h"
#include "graph/SceneManagerImpl.h"

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace sceneRecorder {

namespace {

QStringList& entries()
{
    static QStringList l;
    return l;
}

std::function<QString()>& platformNote()
{
    static std::function<QString()> n;
    return n;
}

// Drops needless zeros, so 197.0 becomes "197" and 2.5 stays "2.5", the forms the tests compare
// with.
QString num(float v) { return QString::number(double(v)); }

class RecordingScene : public graph::SceneManagerImpl {
public:
    bool setFrameSize(float w, float d, float h, float rw, float rd) override
    {
        append(QStringList{"setFrameSize", num(w), num(d), num(h), num(rw), num(rd)}.join(' '));
        return SceneManagerImpl::setFrameSize(w, d, h, rw, rd);
    }
    void setPlatHoles(const std::vector<graph::PlatHole>& holes) override
    {
        QStringList parts;
        for (const graph::PlatHole& p : holes)
            parts << QStringList{num(p.x), num(p.y), num(p.radius)}.join(',');
        // Holes are joined by semicolons, as in "10,20,3;-5,6,2.5". With no holes the entry keeps
        // its trailing space, and the expected text needs it too.
        append("setPlatHoles " + parts.join(';'));
        SceneManagerImpl::setPlatHoles(holes);
    }
    bool setPlatformModel(const QString& path) override
    {
        // The note runs before the base class loads the mesh, so it describes the moment of the
        // call. An empty function adds nothing.
        append("setPlatformModel " + path + (platformNote() ? " " + platformNote()() : QString()));
        return SceneManagerImpl::setPlatformModel(path);
    }
    void enableFacetPick(bool on) override
    {
        append(QStringLiteral("enableFacetPick %1").arg(on));
        SceneManagerImpl::enableFacetPick(on);
    }
    void setHighlightType(graph::HighlightType type) override
    {
        append(QStringLiteral("setHighlightType %1").arg(type));
        SceneManagerImpl::setHighlightType(type);
    }
    bool clearPickedSupports() override
    {
        append("clearPickedSupports");
        return SceneManagerImpl::clearPickedSupports();
    }
};

class RecordingEdit : public graph::EditManagerImpl {
public:
    void setDraggingMode(const graph::DraggingMode& mode) override
    {
        append(QStringLiteral("setDraggingMode %1").arg(mode));
        EditManagerImpl::setDraggingMode(mode);
    }
};

// The façade is given pointers to the scene and edit members, so this object must neither move nor
// be destroyed while the façade is in use.
struct Setup {
    QOffscreenSurface surface;
    QOpenGLContext context;
    RecordingScene scene;
    RecordingEdit edit;
    GraphMgr* facade = nullptr;
    bool valid = false;

    Setup()
    {
        QSurfaceFormat format;
        format.setVersion(2, 1);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setDepthBufferSize(24);
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        // Leaving here keeps valid false and installs no façade, which setUp reports to the
        // caller.
        if (!context.create() || !context.makeCurrent(&surface))
            return;
        graph::GraphFactory factory;
        GraphMgr::Parts parts;
        parts.scene = &scene;
        parts.edit = &edit;
        parts.material = factory.createMaterialManager();
        parts.model = factory.createModelManager();
        // Lives as long as the process, like the program's own façade.
        facade = new GraphMgr(parts);
        GraphMgr::setInstance(facade);
        valid = true;
    }
};

Setup* setup()
{
    // Created on first use and never deleted, so the context and the managers outlast every test.
    static Setup* s = new Setup();
    return s;
}

}  // namespace

bool setUp() { return setup()->valid; }

QStringList log() { return entries(); }
void clearLog() { entries().clear(); }
void append(const QString& entry) { entries() << entry; }
void setPlatformNote(std::function<QString()> note) { platformNote() = std::move(note); }

// Asks the real manager and not the log, so it shows that a recorded call also took effect.
int draggingMode() { return setup()->edit.getDraggingMode(); }
bool facetPickEnabled() { return setup()->scene.isFacetPickEnabled(); }
void setRenderMode(int mode) { setup()->scene.setRenderMode(graph::RenderMode(mode), false); }

}  // namespace sceneRecorder

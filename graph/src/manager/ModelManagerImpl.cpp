/*
 * Loads model and sliced files, saves models with their supports and holes, answers questions
 * about the scene and its sliced preview, and runs the mesh repair. A load builds its models
 * locally and hands them over after the last look at the caller's cancel. The saves of meshes
 * gather pairs of mesh and matrix and end in the MeshList form of saveMesh or in write3mf, where
 * entries without triangles are dropped. The preview functions fetch the scene's preview on every
 * call and must cope with none. repairMesh shares its progress range with repairCallback through
 * members, so one manager can run one repair at a time.
 */
#include "graph/ModelManagerImpl.h"

#include "GuardedCall.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <set>
#include <stdexcept>

#include "bvmesh/AtomicFile.h"
#include "bvmesh/HalfEdgeMesh.h"
#include "bvmesh/MeshLoader.h"
#include "bvrepair/RepairModel.h"
#include "graph/DataCache.h"
#include "graph/MeshAttachment.h"
#include "graph/Singleton.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/SlcModel.h"
#include "graph/Support.h"
#include "graph/SvgParser.h"
#include "graph/_3mfParser.h"

namespace graph {

namespace {

bool hasMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    return mesh && mesh->faceCount() > 0 && !mesh->vertices().empty();
}

// Writers get only entries that hold triangles (a raft may have no mesh).
MeshList withoutEmpty(const MeshList& meshes)
{
    MeshList out;
    out.reserve(meshes.size());
    for (const auto& entry : meshes)
        if (hasMesh(entry.first))
            out.push_back(entry);
    return out;
}

// The package is written to the new file of the one writer (through its
// path) and put under the target's name by its commit, which asks the caller
// for a cancel just before the old file goes.
int write3mf(const MeshList& meshes, const std::string& path, ProgressCallback callback, void* user)
{
    bvmesh::AtomicFile file(path);
    if (!file.isOpen())
        return 3;
    _3mfParser parser;
    const int result = parser.saveModels(meshes, file.path());
    // A return of 3 is the one that speaks of the file itself, with the cause in errno; it is read
    // here before another call can change it.
    if (result == 3)
        file.writeFailed(errno);
    // Leaving without a commit keeps the target's old file under its name.
    if (result != 0)
        return result;
    return file.commit(callback, user) ? 0 : 3;
}

// The sign tells mergeMeshes whether a placement mirrors. The translation column and the last row
// are not looked at.
float determinant3(const bvmesh::Matrix4& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// A step of a longer operation: the step's own percent, 0 to 100, is told
// as its share [begin, end] of the whole.
struct ProgressSpan {
    ProgressCallback callback;
    void* user;
    int begin;
    int end;

    // Fits the callback signature, so the span itself travels as the user pointer; it must live
    // until the step has ended.
    static void report(int percent, void* span)
    {
        auto* s = static_cast<ProgressSpan*>(span);
        // Multiplies before dividing, as percent / 100 alone would be 0 in whole numbers below
        // 100. For a span of 0 to 80, 50 is told as 40 and 99 as 79.
        if (s->callback)
            s->callback(s->begin + (s->end - s->begin) * percent / 100, s->user);
    }
};

// Tells the caller how far a load is. The caller's callback is also where a
// cancel is seen (it throws), so a load calls it after each of its steps.
void told(ProgressCallback callback, void* user, int percent)
{
    if (callback)
        callback(percent, user);
}

// Null while no preview is shown, which the callers test. The pointer is fetched anew for each use
// and not kept, so a preview replaced in between is not used by mistake.
SvgModel* currentPreview() { return Scene::instance()->gcodeModel(); }

// Leaves out the vertices of a model's mesh that no face uses, as the mesh
// loaders do, before the model is judged; models may share the mesh.
void dropUnusedVertices(MeshModel& model)
{
    bvmesh::Mesh& mesh = *model.getModelMesh();
    // The first model of a shared mesh does the dropping; for the next one nothing is left to drop
    // and 0 comes back. The model's own box is therefore marked outdated below in both cases.
    if (bvmesh::MeshLoader::dropUnusedVertices(mesh) != 0)
        mesh.updateBoundingBox();
    model.needUpdateAABB();
}

// Appends to `list` the meshes `collect(model, parts)` gives for each model.
template <class Collect>
void appendFromModels(MeshList& list, const ModelList& models, Collect collect)
{
    for (const auto& m : models) {
        if (!m)
            continue;
        // A fresh list for each model, so that `collect` cannot disturb what earlier models gave.
        MeshList parts;
        collect(*m, parts);
        list.insert(list.end(), parts.begin(), parts.end());
    }
}

void appendSupports(MeshList& list, const ModelList& models)
{
    appendFromModels(list, models, [](Model& m, MeshList& parts) { m.getSupportInfo(parts); });
}

}  // namespace

// ---- factory and loader ------------------------------------------------------------

ModelManager* GraphFactory::createModelManager()
{
    try {
        return new ModelManagerImpl();
    } catch (...) {
        std::printf("Exception When New ModelManagerImpl!");
        throw;
    }
}

void GraphFactory::deleteModelManager(ModelManager* manager) { delete manager; }

// Returns a preview the caller owns, or null when the file cannot be parsed. Parsing comes first,
// 60 is told after it and 100 once the model is set up.
SvgModel* ModelLoader::getSvgModel(const std::string& path, ProgressCallback callback, void* user)
{
    svg_file_t file;
    if (SvgParser::parseSvgx(path, file, callback, user) != 0)
        return nullptr;
    if (callback)
        callback(60, user);
    auto* model = new SvgModel();
    model->initialize(path, file, callback, user);
    if (callback)
        callback(100, user);
    return model;
}

ModelManagerImpl::ModelManagerImpl()
{
    // The static makes the registration run once however many managers are created. Qt needs the
    // type registered to carry a GcodeId through queued signals.
    static const int registered = qRegisterMetaType<GcodeId>("GcodeId");
    (void)registered;
}

// ---- loading -----------------------------------------------------------------------

int ModelManagerImpl::loadModel(ModelList& models, bool& error, QString path, ProgressCallback callback, void* user)
{
    // Both outputs are reset before the guarded part, so a load that fails early does not show the
    // verdict or note of the load before. Returns 0 for success, 1 for a file that could not be
    // read, 4 for an unknown extension and 5 for a mesh without usable content.
    error = false;
    m_lastLoadNote = LoadNote();
    return guardedCall("Unknown Error", [&]() -> int {
        const std::string utf8 = path.toUtf8().toStdString();
        const std::string ext = PublicFunc::getFileExt(utf8);
        const std::string fileName = PublicFunc::getFileName(utf8);
        Scene* scene = Scene::instance();
        if (ext == "stl" || ext == "obj") {
            // Reading is most of a load; the checks and the level plane after
            // it take the rest of the bar, and the caller's cancel is looked
            // at after every step, up to the model being handed over.
            ProgressSpan reading{callback, user, 0, 80};
            bvmesh::MeshLoadReport report;
            auto mesh = bvmesh::MeshLoader::loadMesh(utf8, callback ? &ProgressSpan::report : nullptr, &reading,
                                                     &report);
            if (!mesh) {
                std::printf("Fail To Load Model From File(%s)!\n", utf8.c_str());
                m_lastLoadNote.reason = report.failure;
                return 1;
            }
            told(callback, user, 81);
            // A null reason means the mesh can be used. The test stands before the level plane and
            // the model are computed, and its own code 5 lets the caller tell a file that was read
            // but is useless from one that could not be read.
            if (const char* why = bvmesh::MeshLoader::unusableReason(*mesh)) {
                std::printf("Refused Model File(%s): %s!\n", utf8.c_str(), why);
                m_lastLoadNote.reason = why;
                return 5;
            }
            told(callback, user, 82);
            // For STL and OBJ the defect flag is what the level plane computation returns; a 3MF
            // object keeps the verdict its parser set.
            error = PublicFunc::calcMeshLevelPlane(*mesh);
            std::printf("End check error\n");
            told(callback, user, 97);
            auto model = std::make_shared<MeshModel>(mesh);
            model->setError(error);
            model->calcVolume();
            told(callback, user, 100);
            // Only a model that is handed over takes its name in the scene.
            scene->setModelFileInfo(model, fileName, -1);
            // The counts go into the note once the model is certain to be handed over; a refused
            // or cancelled load leaves them at their defaults.
            m_lastLoadNote.announcedTriangles = report.announcedTriangles;
            m_lastLoadNote.readTriangles = report.readTriangles;
            models.push_back(model);
            m_lastModelFile = path;
            return 0;
        }
        if (ext == "3mf") {
            // The package is read into a list of its own, so a failure half-way leaves the
            // caller's list unchanged.
            std::vector<std::shared_ptr<MeshModel>> loaded;
            // Starts as a failure: when loadModels throws, the handlers below leave it at 1 and
            // the load ends in the general failure branch.
            int code = 1;
            uint64_t leftOut = 0;
            // A damaged package is a failed load like a missing file, not a
            // failure of the manager.
            // The package is read in a process of its own (see _3mfParser):
            // a reader that is ended leaves the scene as it was.
            _3mfParser parser;
            try {
                code = parser.loadModels(loaded, utf8, callback, user);
                leftOut = parser.leftOutObjects();
            } catch (const std::bad_alloc& e) {
                std::printf("Bad Alloc: %s\n", e.what());
                m_lastLoadNote.reason = "out of memory";
            } catch (const std::runtime_error& e) {
                // This handler and the one for bad_alloc must stand before that for
                // std::exception, their base, which would otherwise take both.
                std::printf("Runtime Error: %s\n", e.what());
                m_lastLoadNote.reason = e.what();
            } catch (const std::exception& e) {
                std::printf("Exception: %s\n", e.what());
                m_lastLoadNote.reason = e.what();
            } catch (...) {
                std::printf("Unknown Error!\n");
            }
            for (const auto& m : loaded)
                dropUnusedVertices(*m);
            // Objects without a usable triangle are left out as an empty STL
            // is refused; the user hears of them, and of a file of nothing else.
            // An object placed many times is one object left out.
            std::set<const bvmesh::Mesh*> unusable;
            // The set holds mesh addresses, so placements that share a mesh count once. Its size
            // alone is used afterwards, as erasing the models may free the meshes.
            loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                                        [&](const std::shared_ptr<MeshModel>& m) {
                                            if (!bvmesh::MeshLoader::unusableReason(*m->getModelMesh()))
                                                return false;
                                            unusable.insert(m->getModelMesh().get());
                                            return true;
                                        }),
                         loaded.end());
            // Adds to the objects the reader already left out for having no triangles: 2 of those
            // and one unusable mesh placed three times make 3.
            leftOut += unusable.size();
            // Code 3 says the package placed nothing; code 0 with an empty list says that what it
            // placed was removed just above. Both get the same answer as an empty STL.
            if (code == 3 || (code == 0 && loaded.empty())) {
                std::printf("Refused Model File(%s): no valid triangle!\n", utf8.c_str());
                m_lastLoadNote.reason = "no valid triangle";
                return 5;
            }
            if (code != 0) {
                // Tells the caller why the reader was ended, beside the text that a handler above
                // may have put in the reason.
                m_lastLoadNote.readerStop = parser.readerStop();
                std::printf("Fail To Load Models From File(%s)!\n", utf8.c_str());
                return 1;
            }
            // The reader has said 100; the cancel is still looked at as the
            // objects are measured, every so many triangles (a package may
            // hold a hundred thousand small objects) and at the end.
            const size_t kTrianglesPerLook = 100000;
            // Counts triangles and not objects, so small objects share one look. With objects of
            // 60000 triangles the sum reaches 120000 at the second, the callback is called and the
            // count starts again at 0.
            size_t sinceLook = 0;
            for (auto& model : loaded) {
                model->calcVolume();
                // The defect flag is the 3MF library's verdict on the object;
                // the level plane is computed as for every loaded mesh.
                PublicFunc::calcMeshLevelPlane(*model->getModelMesh());
                sinceLook += model->getModelMesh()->faceCount();
                if (sinceLook >= kTrianglesPerLook) {
                    told(callback, user, 100);
                    sinceLook = 0;
                }
            }
            // The last place where a cancel can throw. The scene and the caller's list are touched
            // only after it, so the package arrives whole or not at all.
            told(callback, user, 100);
            m_lastLoadNote.leftOutObjects = leftOut;
            for (auto& model : loaded) {
                scene->setModelFileInfo(model, fileName, -1);
                models.push_back(model);
                // One defective object is enough to flag the whole load.
                error = error || model->isError();
            }
            m_lastModelFile = path;
            return 0;
        }
        if (ext == "slc") {
            // The loader gets the caller's callback directly, without a share of the bar. A null
            // result is a failed load and leaves no reason in the note.
            auto data = bvmesh::MeshLoader::loadSlcModel(utf8, callback, user);
            if (!data)
                return 1;
            auto model = std::make_shared<SlcModel>();
            model->setData(std::make_shared<RenderSlcData>(data));
            model->calcVolume();
            scene->setModelFileInfo(model, fileName, -1);
            m_lastModelFile = path;
            models.push_back(model);
            return 0;
        }
        std::printf("Unsupport File Type(%s)!\n", ext.c_str());
        return 4;
    });
}

// Hands the preview back through `id` and does not put it into the scene. On a failure `id` is
// left as it was: 4 for another extension than svgx, 1 for a file that cannot be parsed.
int ModelManagerImpl::loadGcode(GcodeId& id, QString path, QString name, ProgressCallback callback, void* user)
{
    return guardedCall("Unknown Error", [&]() -> int {
        const std::string utf8 = path.toUtf8().toStdString();
        const std::string utf8Name = name.toUtf8().toStdString();
        const std::string ext = PublicFunc::getFileExt(utf8);
        if (ext != "svgx") {
            std::printf("Unknown File Type(%s)\n", ext.c_str());
            return 4;
        }
        SvgModel* preview = ModelLoader::getSvgModel(utf8, callback, user);
        if (!preview) {
            std::printf("Fail To Load Svg Model(%s)!\n", utf8.c_str());
            return 1;
        }
        id.model = preview;
        id.type = 1;
        // With an empty name the preview keeps the one it already has.
        if (!utf8Name.empty())
            preview->setName(utf8Name);
        return 0;
    });
}

// A null model is ignored, and the result is 0 either way.
int ModelManagerImpl::removeMesh(std::shared_ptr<Model> model)
{
    if (model)
        Scene::instance()->removeModel(model);
    return 0;
}

// ---- saving ------------------------------------------------------------------------

int ModelManagerImpl::saveMesh(QString path, ModelList models, bool withSupports, bool binary,
                               ProgressCallback callback, void* user)
{
    return guardedCall([&]() -> int {
        // 3MF branches off before the list is flattened, because save3mf has to know which
        // supports belong to which model. The other formats get one flat list, bodies first and
        // supports after them.
        if (QFileInfo(path).suffix().toLower() == "3mf")
            return save3mf(path, models, withSupports, callback, user);
        MeshList list;
        for (const auto& m : models)
            if (PublicFunc::isMeshModel(m))
                list.emplace_back(PublicFunc::modelToMeshModel(m)->getModelMesh(), m->fullTransformedMatrix());
        // Goes over the full list, so supports of models that hold no mesh of their own are
        // written too.
        if (withSupports)
            appendSupports(list, models);
        return saveMesh(path, list, binary, callback, user);
    });
}

int ModelManagerImpl::saveMesh(QString path, const MeshList& meshes, bool binary, ProgressCallback callback,
                               void* user)
{
    return guardedCall([&]() -> int {
        const std::string utf8 = path.toUtf8().toStdString();
        const std::string ext = PublicFunc::getFileExt(utf8);
        // Filtering here lets the callers pass whatever they gathered, such as a raft without a
        // mesh. The list may be empty afterwards and still goes to the writer.
        const MeshList list = withoutEmpty(meshes);
        if (ext == "stl" || ext == "obj" || ext == "bvm")
            return bvmesh::MeshLoader::saveMesh(utf8, list, binary, callback, user);
        if (ext == "3mf")
            return write3mf(list, utf8, callback, user);
        std::printf("Unsupport File Type(%s)!\n", ext.c_str());
        return 4;
    });
}

// Writes one object per mesh model. When supports are merged in, a model and its parts become a
// single mesh, so that they stay together as one object in the package.
int ModelManagerImpl::save3mf(QString path, ModelList models, bool withSupports, ProgressCallback callback,
                               void* user)
{
    return guardedCall([&]() -> int {
        // When false, a model goes out as its own mesh with its placement as the matrix, and the
        // loop below asks for no support parts.
        const bool merge = withSupports && Singleton<DataCache>::instance()->getCurrentSupportType() != 1;
        MeshList out;
        for (const auto& m : models) {
            if (!PublicFunc::isMeshModel(m))
                continue;
            std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4> entry(
                PublicFunc::modelToMeshModel(m)->getModelMesh(), m->fullTransformedMatrix());
            if (merge) {
                MeshList parts;
                m->getSupportInfo(parts);
                if (!parts.empty()) {
                    // The body goes first and the parts follow, each with its own matrix.
                    MeshList all{entry};
                    all.insert(all.end(), parts.begin(), parts.end());
                    // mergeMeshes has already applied the matrices to the vertices, so the merged
                    // mesh takes the identity; the old placement would move it a second time.
                    if (auto merged = mergeMeshes(all))
                        entry = {merged, bvmesh::Matrix4::identity};
                }
            }
            out.push_back(entry);
        }
        return write3mf(withoutEmpty(out), path.toUtf8().toStdString(), callback, user);
    });
}

// Joins the meshes into a new one in common coordinates; the inputs are not changed. An empty list
// gives null, and entries without a mesh are passed over in both loops, which must agree for the
// reserved sizes to fit.
std::shared_ptr<bvmesh::Mesh> ModelManagerImpl::mergeMeshes(const MeshList& meshes)
{
    if (meshes.empty())
        return nullptr;
    // Counting first lets the arrays be reserved once instead of growing, and moving their
    // contents, with each mesh.
    size_t vertexCount = 0, indexCount = 0, normalCount = 0;
    for (const auto& e : meshes) {
        if (!e.first)
            continue;
        vertexCount += e.first->vertices().size();
        indexCount += e.first->indices().size();
        normalCount += e.first->normals().size();
    }
    auto merged = std::make_shared<bvmesh::Mesh>();
    auto& v = merged->vertices();
    auto& idx = merged->indices();
    auto& n = merged->normals();
    v.reserve(vertexCount);
    idx.reserve(indexCount);
    n.reserve(normalCount);
    for (const auto& e : meshes) {
        if (!e.first)
            continue;
        const bvmesh::Matrix4& m = e.second;
        // Must be taken before this mesh's vertices are appended. After a first mesh of 8 vertices
        // it is 8, so corner 3 of the second mesh becomes 11.
        const uint32_t base = static_cast<uint32_t>(v.size());
        for (const auto& p : e.first->vertices())
            v.push_back(m * p);
        // A mirroring matrix turns the surface inside out; reversing the
        // corner order keeps the merged solid outward-facing.
        const bool mirrored = determinant3(m) < 0.0f;
        const auto& src = e.first->indices();
        // The bound f + 2 leaves out an incomplete triangle at the end: of 7 indices, those from 0
        // and 3 are copied and the seventh is not.
        for (size_t f = 0; f + 2 < src.size(); f += 3) {
            idx.push_back(src[f] + base);
            // For a mirrored mesh the second and third corners change places, so 0, 1, 2 becomes
            // 0, 2, 1 before the base is added.
            idx.push_back((mirrored ? src[f + 2] : src[f + 1]) + base);
            idx.push_back((mirrored ? src[f + 1] : src[f + 2]) + base);
        }
        n.insert(n.end(), e.first->normals().begin(), e.first->normals().end());
    }
    return merged;
}

// Writes the supports of the given models into one file, without the models themselves. Like the
// other list savers it relies on saveMesh for the choice of format and for dropping empty meshes.
int ModelManagerImpl::saveSupport(QString path, ModelList models, bool binary, ProgressCallback callback, void* user)
{
    MeshList list;
    appendSupports(list, models);
    return saveMesh(path, list, binary, callback, user);
}

// Sorts the support parts by type into three groups and writes a file for each group that holds
// something. Returns 0 or the code of the first save that failed.
int ModelManagerImpl::saveSupport(QString bodyPath, QString tipPath, QString bottomTipPath, ModelList models,
                                  bool binary, ProgressCallback callback, void* user)
{
    MeshList body, tips, bottomTips;
    for (const auto& m : models) {
        if (!m)
            continue;
        std::vector<support::MeshTypeInfo> parts;
        m->getSupportInfo(parts);
        for (const auto& p : parts) {
            // The tips and the balls on them go together; a type not named in the two tests lands
            // in the body file.
            if (p.type == support::TopTip || p.type == support::TopTipBall)
                tips.emplace_back(p.mesh, p.matrix);
            else if (p.type == support::BottomTip || p.type == support::BottomTipBall)
                bottomTips.emplace_back(p.mesh, p.matrix);
            else
                body.emplace_back(p.mesh, p.matrix);
        }
        // The raft belongs to the model and not to one of its supports, so it is not among the
        // parts and is added to the body once per model.
        if (auto raft = m->supportRaft())
            body.emplace_back(raft->mesh(), raft->transformMatrix());
    }
    // A group without triangles (a raft without a mesh) writes no file.
    body = withoutEmpty(body);
    tips = withoutEmpty(tips);
    bottomTips = withoutEmpty(bottomTips);
    // Each group is written in turn; the first failure stops the rest.
    const auto saveGroup = [&](const QString& path, const MeshList& group, const char* what) {
        // An empty group counts as success, so that the groups after it are still written.
        if (group.empty())
            return 0;
        // The callback is passed on unscaled, so the percent is that of the file being written and
        // not of the three together.
        const int code = saveMesh(path, group, binary, callback, user);
        if (code != 0)
            std::printf("save support %s part fail, %d\n", what, code);
        return code;
    };
    // Files written before a failure stay in place; the code alone tells that the set is
    // incomplete.
    int code = saveGroup(bodyPath, body, "not tip");
    if (code == 0)
        code = saveGroup(tipPath, tips, "tip");
    if (code == 0)
        code = saveGroup(bottomTipPath, bottomTips, "bottom tip");
    return code;
}

// Saves the hole meshes of the given models as one file; null models are passed over by
// appendFromModels.
int ModelManagerImpl::saveHole(QString path, ModelList models, bool binary, ProgressCallback callback, void* user)
{
    MeshList list;
    appendFromModels(list, models, [](Model& m, MeshList& holes) { m.getHoleMeshInfo(holes); });
    return saveMesh(path, list, binary, callback, user);
}

// For a model that is not an SLC model nothing is written and 0 is returned. An SLC model whose
// render data or slice data is absent gives 1.
int ModelManagerImpl::saveSlc(QString path, std::shared_ptr<Model> model, ProgressCallback callback, void* user)
{
    if (!PublicFunc::isSlcModel(model))
        return 0;
    return guardedCall([&]() -> int {
        auto slc = PublicFunc::modelToSlcModel(model);
        if (!slc->renderData() || !slc->renderData()->data())
            return 1;
        return bvmesh::MeshLoader::saveSlcModel(slc->renderData()->data(), path.toUtf8().toStdString(),
                                                model->fullTransformedMatrix(), callback, user);
    });
}

// ---- lists -------------------------------------------------------------------------

ModelList ModelManagerImpl::getModels() { return Scene::instance()->getModel(); }

// Keeps the scene's order. The entries are used without a null test, here and in the lists below,
// so the scene's list must not hold null models.
ModelList ModelManagerImpl::getHoleModels()
{
    ModelList out;
    for (const auto& m : Scene::instance()->getModel())
        if (!m->holes().empty())
            out.push_back(m);
    return out;
}

ModelList ModelManagerImpl::getSlcModel()
{
    ModelList out;
    for (const auto& m : Scene::instance()->getModel())
        if (PublicFunc::isSlcModel(m))
            out.push_back(m);
    return out;
}

ModelList ModelManagerImpl::getFontModels()
{
    ModelList out;
    for (const auto& m : Scene::instance()->getModel())
        if (!m->fontModels().empty())
            out.push_back(m);
    return out;
}

// Appends to `out` without clearing it. A mesh marked with the user flag has been through
// repairMesh and is not listed again, even when the repair left errors. The type test must come
// first, as the conversion to a mesh model relies on it.
void ModelManagerImpl::getErrorModels(ModelList& out, bool)
{
    for (const auto& m : Scene::instance()->getModel())
        if (PublicFunc::isMeshModel(m) && m->isError() && !PublicFunc::modelToMeshModel(m)->getModelMesh()->userFlag())
            out.push_back(m);
}

// ---- preview -----------------------------------------------------------------------

int ModelManagerImpl::getGcodeLayerCount()
{
    // Without a preview the count is 0, the same answer as for a preview without layers.
    SvgModel* p = currentPreview();
    return p ? static_cast<int>(p->m_layerCount) : 0;
}

float ModelManagerImpl::getGcodeLayerHeight()
{
    SvgModel* p = currentPreview();
    return p ? p->m_layerHeight : 0.0f;
}

QString ModelManagerImpl::getGcodeFilePath()
{
    SvgModel* p = currentPreview();
    return p ? QString::fromUtf8(p->getFileName().c_str()) : QString();
}

uint64_t ModelManagerImpl::getGcodeUpperLayer()
{
    SvgModel* p = currentPreview();
    return p ? p->getUpperLayer() : 0;
}

void ModelManagerImpl::setGcodeUpperLayer(int layer)
{
    // A negative layer is sign-extended and then taken as unsigned, so -1 reaches the preview as
    // 18446744073709551615. Without a preview the call does nothing.
    if (SvgModel* p = currentPreview())
        p->setUpperLayer(static_cast<uint64_t>(static_cast<int64_t>(layer)));
}

uint64_t ModelManagerImpl::getGcodeLowerLayer()
{
    SvgModel* p = currentPreview();
    return p ? p->getLowerLayer() : 0;
}

void ModelManagerImpl::setGcodeLowerLayer(int layer)
{
    if (SvgModel* p = currentPreview())
        p->setLowerLayer(static_cast<uint64_t>(static_cast<int64_t>(layer)));
}

float ModelManagerImpl::getGcodePrintTime(PrinterType type)
{
    SvgModel* p = currentPreview();
    return p ? p->getTimeConsume(type) : 0.0f;
}

float ModelManagerImpl::getGcodePrintMaterial()
{
    SvgModel* p = currentPreview();
    return p ? p->m_printMaterial : 0.0f;
}

std::string ModelManagerImpl::getGcodeMaterialName()
{
    SvgModel* p = currentPreview();
    return p ? p->materialName() : std::string();
}

uint64_t ModelManagerImpl::getVagueLayer()
{
    // Without a preview the answer is 1, not 0 as with the other layer getters.
    SvgModel* p = currentPreview();
    return p ? p->m_vagueLayer : 1;
}

void ModelManagerImpl::setVagueLayer(uint64_t layer)
{
    if (SvgModel* p = currentPreview())
        p->setVagueLayer(layer);
}

// ---- per-model queries ---------------------------------------------------------------

bool ModelManagerImpl::isMeshError(std::shared_ptr<Model> model)
{
    // A model that holds no mesh is reported as free of error, and its flag is left alone.
    if (!PublicFunc::isMeshModel(model))
        return false;
    const bool error = isMeshError(PublicFunc::modelToMeshModel(model)->getModelMesh());
    // The question also stores its answer: getErrorModels and isModelFixed read this flag later,
    // so calling it can change what they return.
    model->setError(error);
    return error;
}

// Builds the half-edge structure afresh from vertices and corners and asks whether the surface is
// closed and evenly oriented. A check that throws, for instance for lack of memory, is printed and
// answered with false. The mesh must not be null.
bool ModelManagerImpl::isMeshError(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    try {
        bvmesh::HalfEdgeMesh halfEdges(mesh->vertices(), mesh->indices());
        return !halfEdges.isClosedAndOriented();
    } catch (const std::bad_alloc& e) {
        std::printf("Bad Alloc: %s\n", e.what());
    } catch (const std::runtime_error& e) {
        std::printf("Runtime Error: %s\n", e.what());
    } catch (const std::exception& e) {
        std::printf("Exception: %s\n", e.what());
    } catch (...) {
        std::printf("Unknown Error!\n");
    }
    return false;
}

int ModelManagerImpl::getSupportCount(std::shared_ptr<Model> model)
{
    return model ? static_cast<int>(model->supports().size()) : 0;
}

// Counts parts over the supports of one model. With a raft, one more is counted among the others
// for each support and one for the raft itself: two supports of one top tip and one other part
// each, on a raft, give 2 tips and 2 + 2 + 1 = 5 others.
void ModelManagerImpl::getSupportPartCount(int& tips, int& bottomTips, int& others, std::shared_ptr<Model> model)
{
    tips = bottomTips = others = 0;
    if (!model)
        return;
    const bool raft = model->supportRaft() != nullptr;
    for (const auto& s : model->supports()) {
        for (const auto& p : s->supportParts()) {
            if (p.type == support::TopTip || p.type == support::TopTipBall)
                ++tips;
            else if (p.type == support::BottomTip)
                ++bottomTips;
            else
                ++others;
        }
        if (raft)
            ++others;
    }
    if (raft)
        ++others;
}

int ModelManagerImpl::getModelType(std::shared_ptr<Model> model) { return PublicFunc::isSlcModel(model) ? 1 : 0; }

void ModelManagerImpl::removeUnrenderableModel()
{
    // A copy of the list is walked, because removeModel changes the scene's own list and would
    // upset a loop over it.
    const ModelList models = Scene::instance()->getModel();
    for (const auto& m : models)
        if (m->isUnrenderable())
            Scene::instance()->removeModel(m);
}

int ModelManagerImpl::getHoleCount(std::shared_ptr<Model> model)
{
    return model ? static_cast<int>(model->holes().size()) : 0;
}

// The model must not be null. The name is stored as UTF-8 and converted here for Qt.
void ModelManagerImpl::getModelInfo(std::shared_ptr<Model> model, QString& name, bool& picked)
{
    name = QString::fromUtf8(model->fullName().c_str());
    picked = model->isPicked();
}

// A shown preview takes precedence and gives its own volume. Otherwise the models are summed, and
// only the sum is held at 0 from below: volumes of 100 and -30 give 70, a lone -30 gives 0.
float ModelManagerImpl::getModelVolume()
{
    if (SvgModel* p = currentPreview())
        return p->volume();
    float sum = 0.0f;
    for (const auto& m : Scene::instance()->getModel())
        sum += m->allVolume();
    return sum < 0.0f ? 0.0f : sum;
}

float ModelManagerImpl::getModelPrintTime(PrinterType type, TimeParam param)
{
    const ModelList& models = Scene::instance()->getModel();
    if (models.empty())
        return 0.0f;
    const float h = PublicFunc::getModelAABB(models, true).max.z;
    // Written as negated comparisons so that a value that is not a number also ends here. It keeps
    // the division below from a layer height of zero.
    if (!(h > 0.0f) || !(param.layerHeight > 0.0f))
        return 0.0f;
    // Rounds up to whole layers. A height of 10.1 with layers of 0.25 gives 40 by truncation; 40
    // layers reach 10.0, so a forty-first is added. A height of 10 stays at 40.
    int n = static_cast<int>(h / param.layerHeight);
    if (h > static_cast<float>(n) * param.layerHeight)
        ++n;
    return TimeConsume::calcTimeConsume(n, type, param);
}

// A mesh model is fixed when its mesh went through the repair and the
// repair left no error behind.
bool ModelManagerImpl::isModelFixed(std::shared_ptr<Model> model)
{
    // There is nothing to repair in a model without a mesh, so it counts as fixed.
    if (!PublicFunc::isMeshModel(model))
        return true;
    return PublicFunc::modelToMeshModel(model)->getModelMesh()->userFlag() && !model->isError();
}

// ---- slice models --------------------------------------------------------------------

void ModelManagerImpl::getSliceModelInfo(std::shared_ptr<SliceModel> slice, PrinterType type, SliceModelInfo& info)
{
    // A null slice leaves `info` as the caller passed it.
    if (!slice)
        return;
    slice->getInfo(info);
    // A stored time of 0 is taken as not given, and the time is estimated from the layer count and
    // exposure values of the same slice.
    if (info.printTime == 0) {
        TimeParam p;
        p.attachLayer = info.bottomLayerCount;
        p.buildinLayer = info.transitionLayerCount;
        p.layerHeight = info.layerHeight;
        p.attachTime = info.bottomExposureTime;
        p.baseTime = info.exposureTime;
        info.printTime = static_cast<int32_t>(TimeConsume::calcTimeConsume(info.layerCount, type, p));
    }
}

int ModelManagerImpl::getSliceLayerCount(std::shared_ptr<SliceModel> slice)
{
    if (!slice)
        return 0;
    // The count comes out of the full info record, so the whole record is filled for one number.
    SliceModelInfo info;
    slice->getInfo(info);
    return info.layerCount;
}

bool ModelManagerImpl::getSliceLayerImage(std::shared_ptr<SliceModel> slice, unsigned layer,
                                          SliceModelLayerData& data)
{
    return slice ? slice->getLayerData(layer, data) : false;
}

bool ModelManagerImpl::getSlicePreviewImage(std::shared_ptr<SliceModel> slice, QImage& image)
{
    return slice ? slice->getPreviewImage(image) : false;
}

// ---- repair --------------------------------------------------------------------------

void repairCallback(int percent, void* manager)
{
    // The user pointer handed over with this function must be the manager. A percent of the
    // running step is placed within the range repairMesh has set: with a range of 16 to 32, 50 is
    // told as 24.
    auto* m = static_cast<ModelManagerImpl*>(manager);
    if (!m || !m->m_progressCallback)
        return;
    m->m_progressCallback(m->m_progressBegin + (m->m_progressEnd - m->m_progressBegin) * percent / 100,
                          m->m_progressUserData);
}

// Why a repair kept nothing of a model, for the user.
static RepairReason keptReason(const bvrepair::RepairModel& repair)
{
    // The cases are listed without a default, so a compiler can warn when a new value of
    // NothingKept has no reason here.
    switch (repair.nothingKept()) {
    case bvrepair::NothingKept::Crowded:
        return RepairReason::Crowded;
    case bvrepair::NothingKept::Degenerate:
        return RepairReason::Degenerate;
    case bvrepair::NothingKept::Loose:
        return RepairReason::Loose;
    case bvrepair::NothingKept::Open:
        return RepairReason::Open;
    case bvrepair::NothingKept::Crossing:
        return RepairReason::Crossing;
    case bvrepair::NothingKept::Worse:
        return RepairReason::Worse;
    case bvrepair::NothingKept::Shrunk:
        return RepairReason::Shrunk;
    case bvrepair::NothingKept::None:
        break;
    }
    return RepairReason::None;
}

int ModelManagerImpl::repairMesh(ModelList models, ProgressCallback callback, void* user)
{
    std::printf("Repair Mesh\n");
    m_lastRepairReason = RepairReason::None;
    // Put into members because repairCallback gets the manager as its single pointer and has to
    // find the caller's callback and the current range there.
    m_progressCallback = callback;
    m_progressUserData = user;
    bool kept = false;
    const int code = guardedCall([&]() -> int {
        if (!models.empty()) {
            // Whole numbers: three models get 33 percent each. The rest lost in rounding is made
            // up by the 100 told at the end; with more than 100 models the share is 0 and the bar
            // waits for that last call.
            const int share = 100 / static_cast<int>(models.size());
            m_progressBegin = 0;
            m_progressEnd = share;
            for (const auto& model : models) {
                auto meshModel = PublicFunc::modelToMeshModel(model);
                if (!meshModel)
                    continue;
                // The work is done on a copy. A repair that keeps nothing can then be dropped
                // without a trace, and other models that share the mesh do not change with this
                // one.
                auto copy = std::make_shared<bvmesh::Mesh>(*meshModel->getModelMesh());
                bvrepair::RepairModel repair;
                repair.clear();
                repair.setMeshPtr(copy, true);
                bvmesh::meshCheck_t check;
                // Three passes of a check and a repair make six steps. For a single model the step
                // is 100 / 6 = 16, so the first check runs from 0 to 16, its repair from 16 to 32,
                // and the last repair ends at 96.
                const int step = (m_progressEnd - m_progressBegin) / 6;
                const int start = m_progressBegin;
                m_progressEnd = start + step;
                bool errors = false;
                bool clean = false;
                for (int pass = 0; pass < 3; ++pass) {
                    // checkModel returns true when it finds errors. A false ends the passes early,
                    // so a sound mesh is checked once and not repaired.
                    if (!repair.checkModel(check, 0, repairCallback, this)) {
                        clean = true;
                        break;
                    }
                    m_progressBegin = m_progressEnd;
                    m_progressEnd += step;
                    repair.repairAuto(static_cast<bvmesh::HOLEFIX_MOD>(0), 0.0025f, 1, repairCallback, this);
                    // After the third repair no check follows within the loop, so the range stays
                    // where it is.
                    if (pass < 2) {
                        m_progressBegin = m_progressEnd;
                        m_progressEnd += step;
                    }
                }
                // The third repair has not been checked yet. This check reports no progress, as
                // the model's six steps are used up.
                if (!clean)
                    errors = repair.checkModel(check, 0, nullptr, nullptr);
                // Brings the repair's result into the copy; false means nothing was left to bring.
                // A model whose own mesh has no faces has nothing to lose and takes the other
                // branch.
                if (!repair.updateRepairMeshData() && meshModel->getModelMesh()->faceCount() > 0) {
                    // Nothing could be kept (loose triangles, a lone open
                    // patch, faces that are all degenerate): the model keeps
                    // its own mesh, stays in error and is not marked
                    // repaired; the caller tells the user.
                    std::printf("Nothing of model %s could be repaired: kept as it was\n",
                                meshModel->fullName().c_str());
                    meshModel->setError(true);
                    // The reason of the first model that was kept is the one reported; later ones
                    // do not overwrite it.
                    if (!kept)
                        m_lastRepairReason = keptReason(repair);
                    kept = true;
                } else {
                    // "Clean" is confirmed on the compacted mesh the user keeps.
                    if (!errors)
                        errors = repair.confirmCleanAfresh(copy);
                    // From here on the model has the repaired mesh; the calls that follow bring
                    // what it derived from the old one up to date.
                    meshModel->setModelMesh(copy);
                    meshModel->updateMesh();
                    // Marks the mesh as having been through the repair, whatever errors remain.
                    // isModelFixed needs this mark together with a cleared error flag, and
                    // getErrorModels leaves marked meshes out.
                    copy->setUserFlag(true);
                    meshModel->setError(errors);
                    // The stored edges belong to the mesh that was just replaced.
                    meshModel->clearErrorEdges();
                    meshModel->calcVolume();
                }
                // Set from the model's start and not from the current range, because an early end
                // of the passes leaves that part-way. With three models the step is 5, so the
                // second starts at 30 and the third at 60.
                m_progressBegin = start + 6 * step;
                m_progressEnd = m_progressBegin + share;
            }
        }
        if (callback)
            callback(100, user);
        // One kept model is enough for this code; the others in the list were still repaired.
        return kept ? kRepairKeptModel : 0;
    });
    std::printf("End repair Mesh\n");
    return code;
}

}  // namespace graph

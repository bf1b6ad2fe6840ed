/*
 * Converts between live scene models and the plain plate records, in both directions.
 * plateFromScene gives each distinct mesh or contour stack one block and turns pointers between
 * supports into indices within their model. sceneFromPlate reverses this: models naming one block
 * get the same data back, and addSupports turns the indices into links again. Both directions must
 * treat each field alike, as the tip type packed into the sign of the ball diameter shows. The
 * data cache is also changed as a side effect of rebuilding supports.
 */
#include "ProjectScene.h"

#include <cmath>
#include <cstring>
#include <map>

#include "graph/DataCache.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "graph/RenderSlcData.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/SlcModel.h"
#include "graph/Support.h"

namespace graph {
namespace svp {

// c.support() yields null once the linked support no longer exists. The returned pointers keep the
// remaining targets alive while the caller looks them up.
SupportLinks sceneLinks(const graph::Support& support)
{
    SupportLinks links;
    for (const ConnectionInfo& c : support.connections())
        // A link whose support is gone (deleted since) has nothing to store.
        if (auto target = c.support())
            links.emplace_back(c.flag ? 1 : 0, target);
    return links;
}

namespace {

// index maps each support of the same model to its position in the stored list, and it must be
// complete before the first call because links may point forward.
Support supportRecord(const graph::Support& s, const std::map<const graph::Support*, int32_t>& index)
{
    Support r;
    const support::SupportData& data = s.data();
    r.flags[0] = data.topTip ? 1 : 0;
    r.flags[1] = data.bottomPiece ? 1 : 0;
    r.flags[2] = data.bottomOnModel ? 1 : 0;
    // The names cross over here: the record's structureType holds the scene's supportType(), and
    // its supportType holds type(). addSupports undoes the same swap, so change both together.
    r.structureType = static_cast<uint16_t>(s.supportType());
    r.supportType = s.type();
    r.reference = data.contact;
    r.points = data.path;
    r.matrix = s.transformMatrix();
    const support::SupportStructureParam& p = s.param();
    r.postDiameter = p.postDiameter;
    r.tipDiameter = p.tipDiameter;
    r.tipAngle = p.tipAngle;
    // The sign carries the tip type. A ball of 0.8 is stored as 0.8 for type 1 and as -0.8 for any
    // other type; structureParam turns -0.8 back into type 2 with diameter 0.8.
    r.signedBallDiameter = p.tipType == 1 ? p.tipBallDiameter : -p.tipBallDiameter;
    r.baseDiameter = p.baseDiameter;
    r.baseHeight = p.baseHeight;
    for (const auto& link : sceneLinks(s)) {
        const auto it = index.find(link.second.get());
        if (it == index.end())
            throw std::runtime_error("invliad support connection");
        r.connections.push_back({link.first, it->second});
    }
    return r;
}

support::SupportStructureParam structureParam(const Support& r)
{
    support::SupportStructureParam param;
    // Zero is not above zero, so a record without a ball diameter reads as type 2.
    param.tipType = r.signedBallDiameter > 0.0f ? 1 : 2;
    param.postDiameter = r.postDiameter;
    param.tipDiameter = r.tipDiameter;
    param.tipAngle = r.tipAngle;
    param.tipBallDiameter = std::fabs(r.signedBallDiameter);
    param.baseDiameter = r.baseDiameter;
    param.baseHeight = r.baseHeight;
    return param;
}

}  // namespace

// Works in two passes: the first creates empty supports with their parent, the second fills, links
// and adds them in record order.
void addSupports(const std::shared_ptr<graph::Model>& model, const std::vector<Support>& records, float raise,
                 bool placeAfterwards)
{
    // Returning here also leaves the data cache untouched for a model without supports.
    if (records.empty())
        return;
    // All supports exist before the first link is made, so links may point
    // forward.
    std::vector<std::shared_ptr<graph::Support>> supports(records.size());
    for (auto& s : supports) {
        s = std::make_shared<graph::Support>();
        s->setParentModel(model, false);
    }
    for (size_t i = 0; i < supports.size(); ++i) {
        const Support& r = records[i];
        const auto& s = supports[i];
        support::SupportData data;
        data.topTip = r.flags[0] != 0;
        data.bottomPiece = r.flags[1] != 0;
        data.bottomOnModel = r.flags[2] != 0;
        data.path = r.points;
        data.contact = r.reference;
        // Legacy supports are built in their own frame and placed once they
        // belong to the model.
        data.matrix = placeAfterwards ? bvmesh::Matrix4::identity : r.matrix;
        s->setType(r.supportType);
        s->setParam(structureParam(r));
        // The raise is handed over together with the data, in the frame chosen above; the
        // support's own matrix is set separately on the next line.
        s->setData(data, raise);
        s->setTransformMatrix(data.matrix);
        s->setSupportType(r.structureType);
        if (data.topTip && !placeAfterwards) {
            auto contact = std::make_shared<SupportContact>(&Scene::instance()->supportContact(), s);
            contact->setParentModel(model);
            contact->updatePosition();
            model->addSupportContact(contact);
        }
        // A link index outside the list is dropped without an error: of three supports, 2 is
        // linked, while 3 or -1 is skipped.
        for (const Connection& c : r.connections)
            if (c.index >= 0 && static_cast<size_t>(c.index) < supports.size())
                s->addConnection(supports[static_cast<size_t>(c.index)], c.flag != 0);
        model->addSupport(s);
        if (placeAfterwards)
            s->transform(r.matrix);
    }
    // Each call replaces the cached value, so after a plate with several models the last one that
    // has supports decides it.
    graph::SupportParam cached;
    cached.param.structure = structureParam(records.front());
    Singleton<DataCache>::instance()->setSupportParam(cached);
}

// The address of the shared data serves as its identity. For contour stacks it is the stack inside
// the render data, so two models with separate render data over one stack still yield the same
// key. isMesh is set even when the result is null.
const void* blockKey(const std::shared_ptr<graph::Model>& model, bool& isMesh)
{
    isMesh = PublicFunc::isMeshModel(model);
    if (isMesh)
        return PublicFunc::modelToMeshModel(model)->getModelMesh().get();
    const auto slc = PublicFunc::modelToSlcModel(model);
    if (!slc || !slc->renderData())
        return nullptr;
    return slc->renderData()->data().get();
}

// The plate is cleared first and filled model by model. With models A and B on one mesh and C on a
// contour stack, there are two blocks, and the records name blocks 0, 0 and 1.
void plateFromScene(const std::vector<std::shared_ptr<graph::Model>>& models, Plate& plate)
{
    std::map<const void*, int32_t> blocks;
    plate.blocks.clear();
    plate.models.clear();
    plate.models.reserve(models.size());
    for (const auto& model : models) {
        bool isMesh = false;
        const void* key = blockKey(model, isMesh);
        if (!key)
            throw std::runtime_error("model without mesh or contour stack");
        auto it = blocks.find(key);
        if (it == blocks.end()) {
            // The number is the block count before the push below, which makes it the index the
            // new block will get.
            it = blocks.emplace(key, static_cast<int32_t>(plate.blocks.size())).first;
            Block b;
            if (isMesh)
                b.mesh = PublicFunc::modelToMeshModel(model)->getModelMesh();
            else
                b.slc = PublicFunc::modelToSlcModel(model)->renderData()->data();
            plate.blocks.push_back(b);
        }
        Model m;
        m.block = it->second;
        m.sequence = model->sequence();
        // The model's own name: the sequence number has its own field, and
        // the list adds it again when the file is read.
        m.name = model->name();
        m.name.resize(std::strlen(m.name.c_str()));  // a stored text carries no zero byte
        m.kind = isMesh ? MeshModelKind : SlcModelKind;
        // The error state is stored for mesh models only; a contour stack gets 0.
        m.error = isMesh && model->isError() ? 1 : 0;
        // The complete transform is stored, and sceneFromPlate sets it as the initial matrix, so
        // the separate steps that led to it are not kept.
        m.placement = model->fullTransformedMatrix();
        m.hasPref = true;
        // The façade keeps the preference packed as the file stores it; any
        // other form is replaced by the defaults.
        if (model->m_hasSupportPref && model->m_supportPref.data.size() == kSupportPrefSize)
            std::memcpy(m.pref.data(), model->m_supportPref.data.data(), kSupportPrefSize);
        else
            m.pref = defaultSupportPref();
        if (const auto raft = model->supportRaft()) {
            m.hasRaft = true;
            m.raft.type = raft->raftType();
            m.raft.height = raft->height();
            m.raft.offset = raft->offset();
            m.raft.matrix = raft->transformMatrix();
            m.raft.mesh = raft->mesh();
        }
        // Filled in a loop of its own, so that a link from support 0 to support 2 finds its target
        // when record 0 is built.
        std::map<const graph::Support*, int32_t> index;
        for (const auto& s : model->supports())
            index.emplace(s.get(), static_cast<int32_t>(index.size()));
        m.supports.reserve(model->supports().size());
        for (const auto& s : model->supports())
            m.supports.push_back(supportRecord(*s, index));
        plate.models.push_back(std::move(m));
    }
}

// Appends to models. Block numbers and kinds are used unchecked, so the plate must satisfy what
// readPlate enforces.
void sceneFromPlate(const Plate& plate, std::vector<std::shared_ptr<graph::Model>>& models)
{
    // Done once per block up front, since several models may share the mesh.
    for (const Block& b : plate.blocks)
        if (b.mesh)
            PublicFunc::calcMeshLevelPlane(*b.mesh);
    // One slot per block, filled by the first contour model that names it. Later models on that
    // block reuse the same render data, which keeps the sharing that blockKey detects.
    std::vector<std::shared_ptr<RenderSlcData>> stacks(plate.blocks.size());

    for (const Model& m : plate.models) {
        const Block& block = plate.blocks[static_cast<size_t>(m.block)];
        std::shared_ptr<graph::Model> model;
        if (m.kind == MeshModelKind) {
            model = std::make_shared<MeshModel>(block.mesh);
            model->setError(m.error != 0);
        } else {
            auto slc = std::make_shared<SlcModel>();
            auto& data = stacks[static_cast<size_t>(m.block)];
            if (!data)
                data = std::make_shared<RenderSlcData>(block.slc);
            slc->setData(data);
            model = slc;
        }
        model->setSequence(m.sequence);
        model->setName(m.name);
        model->setInitMatrix(m.placement);
        if (m.hasPref) {
            model->m_supportPref.data.assign(m.pref.begin(), m.pref.end());
            model->m_hasSupportPref = true;
        }
        // The raft must be attached before the supports are added, because the raise passed to
        // addSupports is read back from the model's raft.
        if (m.hasRaft) {
            auto raft = std::make_shared<SupportRaft>();
            raft->setMesh(m.raft.mesh);
            raft->setHeight(m.raft.height);
            raft->setOffset(m.raft.offset);
            raft->setRaftType(static_cast<SupportRaftType>(m.raft.type));
            raft->setTransformMatrix(m.raft.matrix);
            model->setSupportRaft(raft);
            raft->setModel(model);
        }
        // The parts stand on the raft when there is one.
        addSupports(model, m.supports, model->supportRaft() ? model->supportRaft()->height() : 0.0f, false);
        models.push_back(model);
    }
}

}  // namespace svp
}  // namespace graph

/*
 * Turns a legacy dqp stream into scene models. The parse call derives the version from the magic,
 * lets dqp::readPlate fill a plain plate record, and only then hands that record to buildModels,
 * so a non-zero read code leaves the project's model list as it was. buildModels walks the records
 * in order and gives each model its placement, raft, supports and holes, with one small helper
 * translating each kind of record.
 */
#include "ProjectManagerImplDqp.h"

#include <cstring>
#include <istream>
#include <stdexcept>

#include "graph/HoleStructure.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "graph/RenderSlcData.h"
#include "graph/SlcModel.h"
#include "graph/Support.h"
#include "graph/SupportRaft.h"
#include "ProjectScene.h"

namespace graph {

namespace {

const char* const kSource = "src/ProjectManagerImplDqp";

// The presence of a mesh decides the kind; a block without one is taken as a contour stack. Only
// the mesh branch carries the block's error state over.
std::shared_ptr<Model> blockModel(const dqp::Block& block)
{
    if (block.mesh) {
        PublicFunc::calcMeshLevelPlane(*block.mesh);
        auto model = std::make_shared<MeshModel>(block.mesh);
        model->setError(block.error);
        return model;
    }
    auto model = std::make_shared<SlcModel>();
    model->setData(std::make_shared<RenderSlcData>(block.slc));
    return model;
}

void attachRaft(const std::shared_ptr<Model>& model, const svp::Raft& r)
{
    PublicFunc::calcMeshLevelPlane(*r.mesh);
    auto raft = std::make_shared<SupportRaft>();
    raft->setMesh(r.mesh);
    raft->setHeight(r.height);
    raft->setOffset(r.offset);
    raft->setRaftType(static_cast<SupportRaftType>(r.type));
    raft->setTransformMatrix(r.matrix);
    raft->setModel(model);
    model->setSupportRaft(raft);
}

void attachHole(const std::shared_ptr<Model>& model, const dqp::Hole& h)
{
    HoleParam param;
    param.shape = h.shape;
    // The order inside size is fixed: top diameter, bottom diameter, length.
    param.topDiameter = h.size[0];
    param.bottomDiameter = h.size[1];
    param.length = h.size[2];
    param.direction = h.direction;
    param.isPenetrating = h.penetrating != 0;
    auto hole = std::make_shared<HoleStructure>(h.position, h.axis, param);
    hole->transform(h.matrix);
    hole->setParentModel(model);
    model->addHole(hole);
}

}  // namespace

void ProjectManagerImplDqp::getVersionNum(const std::string& magic) { m_fileVersion = dqp::versionOf(magic); }

int32_t ProjectManagerImplDqp::parserProject_dqp(std::istream& stream, const ProjectPtr& project,
                                                 const char* magic, uint64_t fileSize,
                                                 ProjectManager::Progress callback, void* user)
{
    // The magic may fill all 64 bytes without a terminating zero, so the length is capped instead
    // of searched for.
    const std::string text(magic, strnlen(magic, 64));
    getVersionNum(text);
    if (m_fileVersion == 0) {
        PublicFunc::printLog(kSource, 206, "Unknown File Version (%i)!\n", m_fileVersion);
        return 5;
    }
    dqp::Plate plate;
    const int code = dqp::readPlate(stream, fileSize, text, plate, svp::Progress{callback, user, fileSize});
    if (code != 0)
        return code;
    buildModels(plate, project->models);
    return 0;
}

void ProjectManagerImplDqp::buildModels(const dqp::Plate& plate, std::vector<std::shared_ptr<Model>>& models)
{
    // Versions 1200 and above copy one model per data block; the block's own
    // model is not part of the project.
    std::vector<std::shared_ptr<Model>> shared(plate.blocks.size());
    models.reserve(models.size() + plate.models.size());
    for (const dqp::Model& m : plate.models) {
        // at() throws when the block number is out of range. It also covers shared[m.block] below,
        // since both vectors have the same size.
        const dqp::Block& block = plate.blocks.at(m.block);
        std::shared_ptr<Model> model;
        // Three duplicate records naming block 0 build one original at the first record and then
        // take three copies of it; the original itself is never pushed.
        if (m.duplicate) {
            auto& original = shared[m.block];
            if (!original)
                original = blockModel(block);
            model = original->duplicate();
            if (!model)
                throw std::runtime_error("legacy model cannot be copied");
            model->setSequence(m.sequence);
        } else {
            model = blockModel(block);
        }
        model->setInitMatrix(m.placement);
        if (m.hasRaft)
            attachRaft(model, m.raft);
        // The last argument makes addSupports apply each support's matrix after it has joined the
        // model, and no contact markers are made.
        svp::addSupports(model, m.supports, m.raise, true);
        for (const dqp::Hole& h : m.holes)
            attachHole(model, h);
        models.push_back(model);
    }
}

}  // namespace graph

/*
 * Translates between the scene's models and support records and those of the support generator.
 * Going in, models become a description with matrices, boxes and contacts, and the model list is
 * reordered to match the generator's numbering. Coming back, structures become scene supports in
 * two passes: the supports are created and entered in a map from structure to support, then links
 * between structures become connections between supports. The structures' links may be cut with
 * releaseStructures only after that, since the second pass reads them.
 */
#include "edit/EditSupportConvert.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "bvmesh/Matrix4.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/RenderSlcData.h"
#include "graph/Scene.h"
#include "graph/SlcModel.h"
#include "graph/Support.h"
#include "graph/SupportContact.h"

namespace graph {

namespace {

bool contains(const SupportConversion::Models& models, const std::shared_ptr<Model>& model)
{
    return std::any_of(models.begin(), models.end(), [&](const std::shared_ptr<Model>& m) { return m == model; });
}

// Internal invariants hold in release builds too.
void require(bool ok, const char* condition)
{
    if (ok)
        return;
    std::printf("[%s, %d]: assertion failed: %s\n", "src/EditManagerImpl", __LINE__, condition);
    std::abort();
}

}  // namespace

void SupportConversion::convertModelToModelInfo(Models& models, ::support::ModelInfo& info, const Models& raiseModels,
                                                float raiseHeight)
{
    info.meshes.clear();
    info.slcModels.clear();
    info.aabb = bvmesh::AABB::invalid;
    Models meshGroup, slcGroup;
    for (const auto& model : models) {
        if (!model)
            continue;
        bvmesh::Matrix4 matrix = model->fullTransformedMatrix();
        bvmesh::AABB box = model->aabb();
        if (raiseHeight > 0.001f && contains(raiseModels, model)) {
            // The shift is measured from the present bottom. With raiseHeight 5, a box from 2 to
            // 12 gets dz = 3 and becomes 5 to 15, and a model that reaches down to -1 gets dz = 6.
            const float dz = raiseHeight - box.min.z;
            // The lift comes after the model's own placement, in scene
            // coordinates.
            matrix = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, dz)).concatenate(matrix);
            box.min.z += dz;
            box.max.z += dz;
            // The model's own records stay raised: the supports made at
            // them stand under the lifted model.
            if (model->regenerateSupport())
                for (auto& c : model->supportContactInfos())
                    c.pos.z += dz;
        }
        info.aabb.merge(box);
        // typeid matches the exact class, so a model of another type, a derived class included, is
        // neither described nor kept in the list.
        if (typeid(*model) == typeid(MeshModel)) {
            ::support::MeshInfoAABB mesh;
            mesh.mesh = static_cast<MeshModel&>(*model).getModelMesh();
            mesh.matrix = matrix;
            mesh.aabb = box;
            mesh.regenerate = model->regenerateSupport();
            for (const auto& c : model->supportContactInfos()) {
                ::support::SupportContactInfo contact;
                contact.position = c.pos;
                contact.transform = c.matrix;
                contact.param = toGenerator(c.param);
                mesh.contacts.push_back(contact);
            }
            info.meshes.push_back(mesh);
            meshGroup.push_back(model);
        } else if (typeid(*model) == typeid(SlcModel)) {
            const auto& data = static_cast<SlcModel&>(*model).renderData();
            ::support::SlcInfo slc;
            slc.slcData = data ? data->data() : nullptr;
            slc.matrix = matrix;
            slc.aabb = box;
            info.slcModels.push_back(slc);
            slcGroup.push_back(model);
        }
    }
    // Dropped models leave no gaps, and contour stacks are numbered on from the last mesh: a
    // contour S followed by meshes M and N comes back as M, N, S with numbers 0, 1, 2.
    models = meshGroup;
    models.insert(models.end(), slcGroup.begin(), slcGroup.end());
}

std::shared_ptr<Support> SupportConversion::convertSupport(const StructurePtr& structure,
                                                           const std::shared_ptr<Model>& model,
                                                           const support::SupportParam& param)
{
    auto s = std::make_shared<Support>();
    s->setData(fromGenerator(structure->meshes), fromGenerator(structure->data), param.type, param.structure);
    s->setParentModel(model, false);
    // The cast needs both enumerations to use the same numbers.
    s->setSupportType(static_cast<support::SupportStructureType>(structure->type));
    return s;
}

namespace {

using StructureMap = std::map<SupportConversion::StructurePtr, std::shared_ptr<Support>>;

// Makes a support for each non-null structure and notes the pair in made. Links are not touched
// here, since a linked structure may come later in the list and have no support yet.
void convertList(SupportConversion::SupportList& supports, SupportConversion::ContactList& contacts,
                 StructureMap& made, const std::vector<SupportConversion::StructurePtr>& structures,
                 const std::shared_ptr<Model>& model, const support::SupportParam& param)
{
    for (const auto& structure : structures) {
        if (!structure)
            continue;
        auto s = SupportConversion::convertSupport(structure, model, param);
        supports.push_back(s);
        made.emplace(structure, s);
        if (structure->data.topTip) {
            auto contact = std::make_shared<SupportContact>(&Scene::instance()->supportContact(), s);
            contact->setParentModel(model);
            contact->updatePosition();
            contacts.push_back(contact);
        }
    }
}

// A set flag on a link says that the linked support carries this one.
void linkAsStructures(const StructureMap& made)
{
    // Each entry sets only its own side; the other side follows from the partner's own links. If P
    // has type 0 and Q another type and they link to each other, P gets Q with false and Q gets P
    // with true. Links to structures outside made are skipped.
    for (const auto& entry : made)
        for (const auto& linked : entry.first->links) {
            const auto it = made.find(linked);
            if (it != made.end())
                entry.second->addConnection(it->second, linked->type == 0);
        }
}

}  // namespace

void SupportConversion::convertSupport(SupportList& supports, ContactList& contacts,
                                       const std::vector<std::vector<StructurePtr>>& supsin, const Models& toSupModels,
                                       const support::SupportParam& param)
{
    if (supsin.empty())
        return;
    // Lists and models are paired by position, so a count mismatch could hang supports on the
    // wrong models or read past the end; the program stops instead.
    require(supsin.size() == toSupModels.size(), "supsin.size() == toSupModels.size()");
    // One map serves all models, and linking waits until every list is converted, so links between
    // structures of different models are resolved too.
    StructureMap made;
    for (size_t i = 0; i < supsin.size(); ++i)
        convertList(supports, contacts, made, supsin[i], toSupModels[i], param);
    linkAsStructures(made);
}

void SupportConversion::convertSupport(SupportList& supports, ContactList& contacts,
                                       const std::vector<StructurePtr>& structures, const std::shared_ptr<Model>& model,
                                       const support::SupportParam& param,
                                       const std::map<int, std::shared_ptr<Support>>& existing)
{
    supports.clear();
    supports.reserve(structures.size());
    StructureMap made;
    convertList(supports, contacts, made, structures, model, param);
    linkAsStructures(made);
    for (const auto& entry : made)
        for (int index : entry.first->linkedIndices) {
            // Existing supports are not in made, so they are joined by number and on both sides:
            // the new support records the existing one as its carrier, and the existing one
            // records the reverse. Numbers with no support behind them are skipped.
            const auto it = existing.find(index);
            if (it == existing.end() || !it->second)
                continue;
            entry.second->addConnection(it->second, true);
            it->second->addConnection(entry.second, false);
        }
}

void SupportConversion::releaseStructures(const std::vector<StructurePtr>& results)
{
    // Linked structures own each other through shared pointers, so dropping the list alone would
    // not free them. The links are cleared in the structures themselves, so other holders of the
    // same pointers see them gone too.
    for (const auto& s : results)
        if (s)
            s->links.clear();
}

void SupportConversion::releaseStructures(const std::vector<std::vector<StructurePtr>>& results)
{
    for (const auto& list : results)
        releaseStructures(list);
}

::support::SupportStructureParam SupportConversion::toGenerator(const support::SupportStructureParam& p)
{
    ::support::SupportStructureParam out;
    out.tipType = p.tipType;
    out.postDiameter = p.postDiameter;
    out.tipDiameter = p.tipDiameter;
    out.tipAngle = p.tipAngle;
    out.tipBallDiameter = p.tipBallDiameter;
    out.baseDiameter = p.baseDiameter;
    out.baseHeight = p.baseHeight;
    return out;
}

::support::SupportParam SupportConversion::toGenerator(const support::SupportParam& p)
{
    ::support::SupportParam out;
    // The two records name the same settings differently, so a new field has to be added here by
    // hand. value1 carries the raft height, which settleRaft limits to the lift before supports
    // are generated.
    out.type = static_cast<::support::SupportType>(p.type);
    out.overhangAngle = p.angle;
    out.spacing = p.density;
    out.layerHeight = p.minLength;
    out.reservedFlag = p.flag0;
    out.exteriorSupport = p.flag1;
    out.linkPosts = p.flag2;
    out.bottomSupport = p.flag3;
    out.yConnection = p.flag4;
    out.bottomThickness = p.gap;
    out.raiseHeight = p.raiseHeight;
    out.mergeFactor = p.value0;
    out.raftHeight = p.value1;
    out.structureParam = toGenerator(p.structure);
    return out;
}

::support::SupportData SupportConversion::toGenerator(const support::SupportData& d)
{
    ::support::SupportData out;
    // fromGenerator undoes this mapping field by field, so a change to one needs the same change
    // in the other.
    out.mark = d.error;
    out.topTip = d.topTip;
    out.bottomPart = d.bottomPiece;
    out.onModel = d.bottomOnModel;
    out.path = d.path;
    out.position = d.contact;
    out.transform = d.matrix;
    return out;
}

support::SupportData SupportConversion::fromGenerator(const ::support::SupportData& d)
{
    support::SupportData out;
    out.error = d.mark;
    out.topTip = d.topTip;
    out.bottomPiece = d.bottomPart;
    out.bottomOnModel = d.onModel;
    out.path = d.path;
    out.contact = d.position;
    out.matrix = d.transform;
    return out;
}

std::vector<support::MeshTypeInfo> SupportConversion::fromGenerator(const std::vector<::support::MeshTypeInfo>& parts)
{
    std::vector<support::MeshTypeInfo> out;
    out.reserve(parts.size());
    for (const auto& p : parts) {
        support::MeshTypeInfo part;
        part.type = static_cast<support::SupportMeshType>(static_cast<int32_t>(p.type));
        part.mesh = p.mesh;
        part.matrix = p.matrix;
        out.push_back(part);
    }
    return out;
}

support::SupportData SupportConversion::sceneData(const Support& s)
{
    // Works on a copy, so the support keeps its own record. A shift of (10, 0, 0) turns the path
    // point (1, 2, 3) into (11, 2, 3). The matrix is then set to the identity, since the points
    // already include it and a second use would shift them again.
    support::SupportData out = s.data();
    const bvmesh::Matrix4& m = s.transformMatrix();
    for (auto& p : out.path)
        p = m * p;
    out.contact = m * out.contact;
    out.matrix = bvmesh::Matrix4::identity;
    return out;
}

}  // namespace graph

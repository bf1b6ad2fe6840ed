/*
 * Builds the message for failed drain holes in one pass over the models: the first open mesh
 * decides the text at once, otherwise the collected names fill the general one.
 */
#include "HoleFailure.h"

#include <QStringList>

#include "TextMgr.h"

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshTopology.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"

namespace {
constexpr TextId kDrainHoleOpenModel = 525;
constexpr TextId kDrainHoleNotCut = 526;
}  // namespace

QString drainHoleFailureReason(const std::vector<std::shared_ptr<graph::Model>>& models)
{
    QStringList names;
    for (const auto& model : models) {
        if (!model || model->holes().empty())
            continue;
        const QString name = QString::fromStdString(model->name());
        const auto meshModel = graph::PublicFunc::modelToMeshModel(model);
        const auto mesh = meshModel ? meshModel->getModelMesh() : nullptr;
        // A model that yields no mesh cannot be tested, so it is listed by name instead of being
        // called open.
        if (mesh && !bvmesh::closedAndOriented(mesh->indices(), mesh->vertices().size()))
            return TextMgr::text(kDrainHoleOpenModel).arg(name);
        names << QStringLiteral("\"%1\"").arg(name);
    }
    // Models A and B give "A", "B" in the text.
    return TextMgr::text(kDrainHoleNotCut).arg(names.join(QStringLiteral(", ")));
}

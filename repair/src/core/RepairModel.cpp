#include "bvrepair/RepairModel.h"

#include <algorithm>
#include <cstdio>

#include "ModelRepairImpl.h"

namespace bvrepair {

namespace {

void report(bvmesh::ProgressCallback callback, void* user, int percent)
{
    if (callback) {
        callback(percent, user);
    }
}

}  // namespace

RepairModel::RepairModel() : m_impl(std::make_shared<ModelRepairImpl>()) {}

RepairModel::~RepairModel() = default;

bool RepairModel::setMeshPtr(std::shared_ptr<bvmesh::Mesh> mesh, bool fixLines)
{
    return m_impl->setMeshPtr(std::move(mesh), fixLines);
}

bool RepairModel::createTopology() { return m_impl->createTopology(); }

void RepairModel::clear() { m_impl->clear(); }

std::shared_ptr<bvmesh::Mesh> RepairModel::getMeshPtr() const { return m_impl->getMeshPtr(); }

bool RepairModel::checkModel(bvmesh::meshCheck_t& check, int kind, bvmesh::ProgressCallback callback, void* user)
{
    return rate(check, m_impl->checkModel(check, kind, callback, user));
}

bool RepairModel::rate(bvmesh::meshCheck_t& check, bool checked)
{
    if (!checked) {
        return false;
    }
    setErrLevel(check);
    std::printf("--------setErrLevel-----------\n");
    return check.errLevel != 0;
}

bool RepairModel::freshCheckFindsErrors(const bvmesh::Mesh& mesh)
{
    // What the binding and the check read of a mesh. The check writes its
    // shell ids and marks into this private copy, never into the mesh given.
    auto copy = std::make_shared<bvmesh::Mesh>();
    auto copyList = [](const auto& from, auto& to) {
        to.reserve(from.size());
        to.assign(from.begin(), from.end());
    };
    copyList(mesh.vertices(), copy->vertices());
    copyList(mesh.indices(), copy->indices());
    copyList(mesh.faceFlags(), copy->faceFlags());
    if (!setMeshPtr(copy, true)) {
        return true;
    }
    bvmesh::meshCheck_t found;
    return rate(found, m_impl->checkModel(found, 0, nullptr, nullptr, true));
}

bool RepairModel::confirmCleanAfresh(std::shared_ptr<bvmesh::Mesh>& mesh)
{
    // The binding's whole clean-up runs over every face of the written mesh;
    // the repair's own checks give the faces it made the degenerate-face
    // part of it, and this catches the rest (copies at one position to weld,
    // duplicate faces). When nothing was repaired and the clean-up changed
    // nothing, the written mesh holds the very faces the clean check saw:
    // a fresh check would find what it found.
    if (m_impl->unchangedSinceBind() || !freshCheckFindsErrors(*mesh)) {
        return false;
    }
    auto again = std::make_shared<bvmesh::Mesh>(*mesh);
    RepairModel second;
    second.clear();
    bvmesh::meshCheck_t check;
    if (second.setMeshPtr(again, true) && second.checkModel(check, 0, nullptr, nullptr)) {
        second.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
        second.checkModel(check, 0, nullptr, nullptr);
    }
    if (!second.updateRepairMeshData() || second.freshCheckFindsErrors(*again)) {
        return true;
    }
    mesh = again;
    return false;
}

void RepairModel::setErrLevel(bvmesh::meshCheck_t& check)
{
    // Faces were there but no shell holds one any more (all degenerate, or
    // all removed by a repair): nothing printable is left, which is as bad
    // as it gets, never clean.
    if (check.faceNum > 0 && std::none_of(check.shells.begin(), check.shells.end(),
                                          [](const bvmesh::shell_t& shell) { return shell.faceNum > 0; })) {
        check.errLevel = 2;
        return;
    }
    for (const std::vector<bvmesh::intersectface_t>& list : check.intersectFaces) {
        if (!list.empty()) {
            check.errLevel = 2;
            return;
        }
    }
    for (const bvmesh::hole_t& hole : check.holes) {
        if (hole.type == 1 && hole.points.size() > 3) {
            check.errLevel = 2;
            return;
        }
    }
    for (const bvmesh::hole_t& hole : check.holes) {
        if (!hole.points.empty()) {
            check.errLevel = 1;
            return;
        }
    }
    if (check.errEdgeNum > 0 || !check.overlapFaces.empty() || check.shells.size() > 1 ||
        !check.antiNormalFaces.empty()) {
        check.errLevel = 1;
        return;
    }
    check.errLevel = 0;
}

bool RepairModel::repairAuto(bvmesh::HOLEFIX_MOD mode, float value, int stage, bvmesh::ProgressCallback callback,
                             void* user)
{
    ModelRepairImpl& impl = *m_impl;
    if (!impl.isBound()) {
        return false;
    }
    const int base = stage == 1 ? 0 : 20;
    if (impl.repeatsIdleRepair(static_cast<int>(mode), value)) {
        // The last repair, with these settings, left the mesh as its check
        // found it, and the check since found the same: this one would too.
        for (int percent : {5, 10, 30, 40, 50, 60, 70, 80}) {
            report(callback, user, base + percent);
        }
        return impl.idleRepairWrote();
    }
    const bool shellsRemoved = impl.fixShell(value, nullptr, nullptr);
    report(callback, user, base + 5);
    const bool stitched = impl.fixStitch(nullptr, nullptr);
    report(callback, user, base + 10);
    if (shellsRemoved && stitched) {
        bvmesh::meshCheck_t scratch;
        impl.checkModel(scratch, 0, nullptr, nullptr);
    }
    report(callback, user, base + 30);
    impl.fixIntersectFace(false, nullptr, nullptr);
    report(callback, user, base + 40);
    // The removals and stitches above changed the topology: rebuild it and
    // the shells before looking for holes, so that the holes the removed
    // faces left are filled in this same pass. The mesh's own neighbour
    // table is refreshed by the next check, after the fill.
    impl.refreshTopologyForFill();
    report(callback, user, base + 50);
    impl.fixAllHole(mode, nullptr, nullptr);
    report(callback, user, base + 60);
    impl.fixAllAntiNormals(nullptr, nullptr);
    report(callback, user, base + 70);
    const bool written = impl.updateMeshData(nullptr, nullptr);
    impl.noteRepairEnd(static_cast<int>(mode), value, written);
    report(callback, user, base + 80);
    return written;
}

bool RepairModel::updateRepairMeshData() { return m_impl->updateRepairMeshData(); }


NothingKept RepairModel::nothingKept() const { return m_impl->nothingKept(); }

bool RepairModel::repairShells(bvmesh::ProgressCallback callback, void* user)
{
    m_impl->fixShell(0.002f, callback, user);
    return m_impl->updateMeshData(nullptr, nullptr);
}

bool RepairModel::repairAllAntiNormals(bvmesh::ProgressCallback callback, void* user)
{
    m_impl->fixAllAntiNormals(callback, user);
    return m_impl->updateMeshData(nullptr, nullptr);
}

bool RepairModel::repairAntiNormals(std::vector<int>& faces)
{
    m_impl->fixAntiNormals(faces);
    return m_impl->updateMeshData(nullptr, nullptr);
}

bool RepairModel::repairStitch(bvmesh::ProgressCallback callback, void* user)
{
    m_impl->fixStitch(callback, user);
    return m_impl->updateMeshData(nullptr, nullptr);
}

bool RepairModel::repairHole(std::vector<int>& holes, bvmesh::HOLEFIX_MOD mode)
{
    m_impl->fixHole(holes, mode);
    return m_impl->updateMeshData(nullptr, nullptr);
}

bool RepairModel::repairAllHole(bvmesh::HOLEFIX_MOD mode, bvmesh::ProgressCallback callback, void* user)
{
    m_impl->fixAllHole(mode, callback, user);
    return m_impl->updateMeshData(callback, user);
}

bool RepairModel::repairIntersectFace(bool all, bvmesh::ProgressCallback callback, void* user)
{
    m_impl->fixIntersectFace(all, callback, user);
    return m_impl->updateMeshData(nullptr, nullptr);
}

bool RepairModel::getVertexAdjVertexs(int face, int corner, int& vertex, std::vector<unsigned>& neighbours)
{
    return m_impl->getVertexAdjVertexs(face, corner, vertex, neighbours);
}

}  // namespace bvrepair

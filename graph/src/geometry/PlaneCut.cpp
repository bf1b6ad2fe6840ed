#include "graph/PlaneCut.h"

#include <unordered_map>

#include "graph/PlaneSplit.h"
#include "graph/Seg2Poly.h"
#include "graph/SectionCaps.h"

namespace graph {

void PlaneCut::setCallBack(bvmesh::ProgressCallback callback, void* user, int start, int end)
{
    m_callback = callback;
    m_user = user;
    m_start = start;
    m_end = end;
}

void PlaneCut::callBack(float fraction)
{
    if (!m_callback)
        return;
    const float span = float(m_end - m_start) * fraction;
    m_callback(m_start + static_cast<int>(span), m_user);
}

bool PlaneCut::cutMesh(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point, const bvmesh::Vector3& normal,
                       bvmesh::Mesh& upper, bvmesh::Mesh& lower)
{
    bool complete = true;
    {
        cut_info_t info;
        PlaneSplit split;
        split.splitMesh(mesh, point, normal, upper, lower, info);
        callBack(0.3f);

        cut_poly_data_t data;
        {
            Seg2Poly rings;
            rings.genPolys(mesh, upper, normal, info, data);
            clearInfo(info);
            if (rings.unclosedPaths() > 0)
                complete = false;
        }
        callBack(0.6f);

        std::vector<std::vector<int>> parts;
        PartPolys().genParts(data.rings, parts);
        callBack(0.8f);

        Poly2Tri caps;
        if (!caps.genTris(data, parts, upper, lower))
            complete = false;
        callBack(0.95f);
    }
    genNormels(upper);
    upper.updateBoundingBox();
    genNormels(lower);
    lower.updateBoundingBox();
    callBack(1.0f);
    return complete;
}

void PlaneCut::clearInfo(cut_info_t& info)
{
    info.faceToSeg.clear();
    std::vector<cut_seg_t>().swap(info.segs);
}

void PlaneCut::genNormels(bvmesh::Mesh& mesh)
{
    const auto& vs = mesh.vertices();
    const auto& idx = mesh.indices();
    auto& normals = mesh.normals();
    normals.reserve(normals.size() + idx.size() / 3);
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const bvmesh::Vector3& a = vs[idx[t]];
        bvmesh::Vector3 n = (vs[idx[t + 1]] - a).crossProduct(vs[idx[t + 2]] - a);
        n.normalise();
        normals.push_back(n);
    }
}

}  // namespace graph

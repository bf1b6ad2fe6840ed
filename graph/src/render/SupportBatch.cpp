#include "graph/SupportBatch.h"

#include <GL/gl.h>

#include <GL/glu.h>

#include <QOpenGLContext>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>

#include "bvmesh/Math.h"
#include "bvmesh/Mesh.h"
#include "graph/CoarseMesh.h"
#include "graph/ColorManager.h"
#include "graph/OpenGLFunctions.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/ShaderManager.h"
#include "graph/Support.h"

namespace graph {

SupportBatch::~SupportBatch()
{
    if (m_buffer != 0 && QOpenGLContext::currentContext() && graph::glIsBuffer(m_buffer))
        graph::glDeleteBuffers(1, &m_buffer);
}

int SupportBatch::supportFacetCount(const Support& support)
{
    int count = 0;
    for (const auto& part : support.supportParts())
        if (part.mesh)
            count += static_cast<int>(part.mesh->faceCount());
    return count;
}

bool SupportBatch::addSupport(std::shared_ptr<Support> support)
{
    if (!support)
        return true;
    const int facets = supportFacetCount(*support);
    if (facetCount() + facets > kMaxFacets)
        return true;
    m_supports.push_back(support);
    m_facetCount += facets;
    needUpdate();
    return false;
}

void SupportBatch::addSupportUnchecked(std::shared_ptr<Support> support)
{
    if (!support || isSupportIn(support))
        return;
    m_supports.push_back(support);
    m_facetCount += supportFacetCount(*support);
    needUpdate();
}

bool SupportBatch::removeSupport(std::shared_ptr<Support> support)
{
    auto it = std::find(m_supports.begin(), m_supports.end(), support);
    if (it == m_supports.end())
        return true;
    m_supports.erase(it);
    m_facetCount -= supportFacetCount(*support);
    needUpdate();
    return false;
}

void SupportBatch::clearSupport()
{
    if (m_supports.empty())
        return;
    m_supports.clear();
    m_facetCount = 0;
    needUpdate();
}

void SupportBatch::needUpdate()
{
    m_dirty = true;
    m_standingDirty = true;
    m_movingDirty = true;
    // A form being built from the old supports is not taken.
    m_standingJob.reset();
    m_movingJob.reset();
    m_changedAt = std::chrono::steady_clock::now();
}

bool SupportBatch::isSupportIn(std::shared_ptr<Support> support) const
{
    return std::find(m_supports.begin(), m_supports.end(), support) != m_supports.end();
}

int32_t SupportBatch::facetCount()
{
    if (m_dirty) {
        m_facetCount = 0;
        for (const auto& s : m_supports)
            m_facetCount += supportFacetCount(*s);
    }
    return m_facetCount;
}

std::vector<bvmesh::Vector3> SupportBatch::transformVertex(const std::vector<bvmesh::Vector3>& vertices,
                                                           const bvmesh::Matrix4& matrix)
{
    std::vector<bvmesh::Vector3> out;
    out.reserve(vertices.size());
    for (const auto& v : vertices)
        out.push_back(matrix * v);
    return out;
}

void SupportBatch::fillArrays(std::vector<float>& positions, std::vector<float>& colours, std::vector<float>& normals)
{
    const int32_t f = facetCount();
    m_facetCount = f;
    positions.assign(static_cast<size_t>(f) * 9, 0.0f);
    colours.assign(static_cast<size_t>(f) * 9, 0.0f);
    normals.assign(static_cast<size_t>(f) * 9, 0.0f);
    size_t at = 0;
    for (const auto& s : m_supports) {
        const Color c = s->drawColor();
        for (const auto& part : s->supportParts()) {
            if (!part.mesh)
                continue;
            const bvmesh::Matrix4 m = s->transformMatrix().concatenate(part.matrix);
            const bool mirrored = m.determinant() < 0.0f;
            const std::vector<bvmesh::Vector3> v = transformVertex(part.mesh->vertices(), m);
            const auto& idx = part.mesh->indices();
            for (size_t t = 0; t + 2 < idx.size() && at + 9 <= positions.size(); t += 3) {
                const bvmesh::Vector3& a = v[idx[t]];
                const bvmesh::Vector3& b = v[idx[t + 1]];
                const bvmesh::Vector3& cc = v[idx[t + 2]];
                const bvmesh::Vector3 n = mirrored ? bvmesh::Math::calculateFaceNormal(a, cc, b)
                                                   : bvmesh::Math::calculateFaceNormal(a, b, cc);
                const bvmesh::Vector3* corners[3] = {&a, &b, &cc};
                for (int k = 0; k < 3; ++k) {
                    positions[at + 3 * k] = corners[k]->x;
                    positions[at + 3 * k + 1] = corners[k]->y;
                    positions[at + 3 * k + 2] = corners[k]->z;
                    colours[at + 3 * k] = c.r;
                    colours[at + 3 * k + 1] = c.g;
                    colours[at + 3 * k + 2] = c.b;
                    normals[at + 3 * k] = n.x;
                    normals[at + 3 * k + 1] = n.y;
                    normals[at + 3 * k + 2] = n.z;
                }
                at += 9;
            }
        }
    }
}

int SupportBatch::updateBuffer()
{
    std::vector<float> positions, colours, normals;
    fillArrays(positions, colours, normals);
    const int64_t block = static_cast<int64_t>(m_facetCount) * 36;
    if (m_buffer == 0) {
        ::glGetError();
        graph::glGenBuffers(1, &m_buffer);
        const GLenum error = ::glGetError();
        if (error != GL_NO_ERROR || m_buffer == 0) {
            std::printf("[%s, %d]: OpenGL Error, ErrorCode = %d, ErrorString = %s\n", "src/SupportBatch", 209,
                        static_cast<int>(error), reinterpret_cast<const char*>(gluErrorString(error)));
            if (m_buffer != 0)
                graph::glDeleteBuffers(1, &m_buffer);
            m_buffer = 0;
            if (error == GL_OUT_OF_MEMORY)
                throw std::bad_alloc();
            return error != GL_NO_ERROR ? static_cast<int>(error) : 1;
        }
    }
    graph::glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    graph::glBufferData(GL_ARRAY_BUFFER, 3 * block, nullptr, GL_STATIC_DRAW);
    if (block > 0) {
        graph::glBufferSubData(GL_ARRAY_BUFFER, 0, block, positions.data());
        graph::glBufferSubData(GL_ARRAY_BUFFER, block, block, colours.data());
        graph::glBufferSubData(GL_ARRAY_BUFFER, 2 * block, block, normals.data());
    }
    graph::glBindBuffer(GL_ARRAY_BUFFER, 0);
    return 0;
}

void SupportBatch::render()
{
    // Buffers come from the 2.1 table; without it nothing is drawn.
    if (!isSupportOpenGL_2_1())
        return;
    if (m_dirty) {
        if (updateBuffer() != 0)
            return;
        m_dirty = false;
    }
    const size_t block = static_cast<size_t>(m_facetCount) * 36;
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    graph::glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glColorPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(block));
    glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void*>(2 * block));
    glDrawArrays(GL_TRIANGLES, 0, 3 * m_facetCount);
    graph::glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
}

namespace {

// The simplified copy of a part mesh for a moving view, made once per part
// mesh (part meshes are shared by every support that has the part): corners
// merge in cells half the part's least extent, which leaves a post a prism
// and a ball a knob, at the size a moving picture shows them. The part
// itself when that saves little. Solid forms are built on pool threads, so
// the copies made are guarded.
std::shared_ptr<bvmesh::Mesh> movingPart(const std::shared_ptr<bvmesh::Mesh>& part)
{
    using Made = std::map<const bvmesh::Mesh*, std::pair<std::weak_ptr<bvmesh::Mesh>, std::shared_ptr<bvmesh::Mesh>>>;
    // Never destroyed: a pool thread may still build a form at exit.
    static auto* guard = new std::mutex;
    static auto* made = new Made;
    static size_t prunedAt = 0;
    std::lock_guard<std::mutex> lock(*guard);
    if (made->size() > 2 * prunedAt + 1024) {
        // Copies of parts that are gone would otherwise pile up with editing.
        for (auto it = made->begin(); it != made->end();)
            it = it->second.first.expired() ? made->erase(it) : std::next(it);
        prunedAt = made->size();
    }
    auto& entry = (*made)[part.get()];
    if (entry.first.lock() == part)
        return entry.second ? entry.second : part;
    const auto& v = part->vertices();
    std::shared_ptr<bvmesh::Mesh> coarse;
    if (!v.empty()) {
        bvmesh::Vector3 lo = v[0], hi = v[0];
        for (const auto& p : v) {
            lo = bvmesh::Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = bvmesh::Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        const double least = std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
        if (least > 0.0)
            coarse = coarseCopyInCells(*part, least / 2.0);
        if (coarse && coarse->faceCount() * 3 > part->faceCount() * 2)
            coarse.reset();
    }
    entry = {part, coarse};
    return coarse ? coarse : part;
}

}  // namespace

// A solid form being built on a pool thread: the mesh and its buffer data,
// ready once `ready` is set.
struct SupportBatch::SolidJob {
    std::atomic<bool> ready{false};
    std::shared_ptr<bvmesh::Mesh> mesh;
    std::shared_ptr<void> prepared;
};

std::vector<SupportBatch::Placed> SupportBatch::placedParts() const
{
    std::vector<Placed> out;
    for (const auto& s : m_supports)
        for (const auto& part : s->supportParts())
            if (part.mesh)
                out.push_back({part.mesh, s->transformMatrix().concatenate(part.matrix)});
    return out;
}

std::shared_ptr<SupportBatch::SolidJob> SupportBatch::startSolid(bool simplified) const
{
    auto job = std::make_shared<SolidJob>();
    QThreadPool::globalInstance()->start([job, parts = placedParts(), simplified] {
        job->mesh = solidFrom(parts, simplified);
        job->prepared = RenderMesh::prepareShared(*job->mesh);
        job->ready = true;
    });
    return job;
}

std::shared_ptr<bvmesh::Mesh> SupportBatch::solidFrom(const std::vector<Placed>& parts, bool simplified)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    auto& positions = mesh->vertices();
    auto& corners = mesh->indices();
    auto& normals = mesh->normals();
    size_t faces = 0;
    for (const Placed& part : parts)
        faces += part.mesh->faceCount();  // the simplified form needs fewer
    positions.reserve(faces);
    corners.reserve(3 * faces);
    normals.reserve(faces);
    for (const Placed& part : parts) {
        const std::shared_ptr<bvmesh::Mesh> shape = simplified ? movingPart(part.mesh) : part.mesh;
        const bvmesh::Matrix4& m = part.matrix;
        // Each part keeps its own corners, so closed parts stay closed
        // shells and their hidden sides can be skipped. A mirroring
        // placement turns the winding; two corners swap to keep the
        // outer side counter-clockwise.
        const bool mirrored = m.determinant() < 0.0f;
        const auto first = static_cast<uint32_t>(positions.size());
        const auto& local = shape->vertices();
        for (const auto& p : local)
            positions.push_back(m * p);
        const auto& idx = shape->indices();
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
            if (a >= local.size() || b >= local.size() || c >= local.size())
                continue;
            if (mirrored)
                std::swap(b, c);
            a += first;
            b += first;
            c += first;
            corners.insert(corners.end(), {a, b, c});
            normals.push_back(
                bvmesh::Math::calculateFaceNormal(positions[a], positions[b], positions[c]).normalisedCopy());
        }
    }
    return mesh;
}

size_t SupportBatch::movingFaces() const { return m_movingSolid ? m_movingSolid->faceCount() : 0; }

size_t SupportBatch::standingFaces() const { return m_solid ? m_solid->faceCount() : 0; }

void SupportBatch::drawParts() const
{
    ShaderManager* shaders = ShaderManager::instance();
    for (const auto& s : m_supports)
        for (const auto& part : s->supportParts()) {
            if (!part.mesh)
                continue;
            const bvmesh::Matrix4 m = s->transformMatrix().concatenate(part.matrix);
            double gl[16];
            PublicFunc::toGLMatrix(m, gl);
            glPushMatrix();
            glMultMatrixd(gl);
            // The program's clip and floor tests read scene heights.
            shaders->setModelTransform(m);
            RenderMesh::drawShared(RenderMesh::isViewMoving() ? movingPart(part.mesh) : part.mesh);
            glPopMatrix();
        }
    shaders->setModelTransform(bvmesh::Matrix4::identity);
}

bool SupportBatch::takeForm(bool moving, size_t& budget)
{
    std::shared_ptr<SolidJob>& job = moving ? m_movingJob : m_standingJob;
    if (!job || !job->ready || budget == 0)
        return false;
    std::shared_ptr<bvmesh::Mesh>& form = moving ? m_movingSolid : m_solid;
    form = job->mesh;
    RenderMesh::uploadShared(form, job->prepared);
    job.reset();
    (moving ? m_movingDirty : m_standingDirty) = false;
    budget -= std::min(budget, form->faceCount());
    return true;
}

bool SupportBatch::renderSolid(size_t& budget, bool mayWait)
{
    // Each form is built when first drawn, on a pool thread: a view that
    // moves right after supports change builds only the small simplified
    // form, the full one waits until the view stands, and no frame waits
    // for either.
    const bool moving = RenderMesh::isViewMoving();
    // A standing view uploads the simplified form once it is built, so that
    // the first moving frame only draws it.
    if (!moving && m_movingDirty)
        takeForm(true, budget);
    const bool dirty = moving ? m_movingDirty : m_standingDirty;
    const std::shared_ptr<bvmesh::Mesh>& form = moving ? m_movingSolid : m_solid;
    std::shared_ptr<SolidJob>& job = moving ? m_movingJob : m_standingJob;
    if (dirty) {
        const auto age = std::chrono::steady_clock::now() - m_changedAt;
        // A batch that never had this form (supports that just arrived) is
        // not being edited: it need not wait for its supports to settle.
        const bool settled = !form || age >= std::chrono::milliseconds(kSettleMs);
        if (settled && !job) {
            job = startSolid(moving);
            // The other form is built alongside, so that the view finds it
            // ready when it starts or stops moving.
            if (moving ? m_standingDirty && !m_standingJob : m_movingDirty && !m_movingJob)
                (moving ? m_standingJob : m_movingJob) = startSolid(!moving);
        }
        if (!settled || !takeForm(moving, budget)) {
            // Supports the view has not shown yet in either form.
            if (mayWait && !m_solid && !m_movingSolid && age < std::chrono::milliseconds(kArrivalWaitMs))
                return true;
            drawParts();
            return false;
        }
    }
    RenderMesh::drawShared(form);
    return false;
}

void SupportBatch::clearBuffer()
{
    if (m_buffer != 0 && graph::glIsBuffer(m_buffer))
        graph::glDeleteBuffers(1, &m_buffer);
    m_buffer = 0;
}

void SupportBatchRender::addSupport(std::shared_ptr<Support> support)
{
    if (!support)
        return;
    for (auto& batch : m_batches)
        if (!batch->addSupport(support)) {
            support->setSupportBatch(batch);
            return;
        }
    auto batch = std::make_shared<SupportBatch>();
    m_batches.push_back(batch);
    // A support larger than one batch's limit still gets drawn: its own
    // batch takes it whole instead of refusing it.
    if (batch->addSupport(support))
        batch->addSupportUnchecked(support);
    support->setSupportBatch(batch);
}

void SupportBatchRender::addSupports(std::vector<std::shared_ptr<Support>> supports)
{
    for (auto& s : supports)
        addSupport(s);
}

void SupportBatchRender::removeSupport(std::shared_ptr<Support> support)
{
    if (!support)
        return;
    for (auto& batch : m_batches)
        if (!batch->removeSupport(support) && support->supportBatch() == batch)
            support->setSupportBatch(nullptr);
}

void SupportBatchRender::removeSupports(const std::vector<std::shared_ptr<Support>>& supports)
{
    for (const auto& s : supports)
        removeSupport(s);
}

void SupportBatchRender::clearSupport()
{
    for (auto& batch : m_batches) {
        for (const auto& s : batch->supports())
            if (s->supportBatch() == batch)
                s->setSupportBatch(nullptr);
        batch->clearSupport();
    }
    m_batches.clear();
}

void SupportBatchRender::needUpdate()
{
    for (auto& batch : m_batches)
        batch->needRecolour();
}

bool SupportBatchRender::render(bool mayWait)
{
    size_t budget = kRebuildFaces;
    bool waited = false;
    for (auto& batch : m_batches)
        waited = batch->renderSolid(budget, mayWait) || waited;
    return waited;
}

std::shared_ptr<SupportBatch> SupportBatchRender::batchOf(const std::shared_ptr<Support>& support) const
{
    for (const auto& batch : m_batches)
        if (batch->isSupportIn(support))
            return batch;
    return nullptr;
}

}  // namespace graph

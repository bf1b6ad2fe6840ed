// A large model (a torus of 235,200 triangles, drawn from a vertex buffer
// with a simplified copy) dragged and hovered through the scene façade, with
// an OpenGL context current as in the 3D view. Each frame of the drag and
// of the hover highlight draws the simplified copy, as a turning view does,
// and uploads nothing: the mesh's own corners stay as they were and only
// the model's matrix changes. Once the input rests the picture is drawn in
// full again, and the drag ends where the same move made in one step ends,
// undone in one step.

#include "GraphMgr.h"
#include "support/TaskTestEnv.h"

#include "bvmesh/Matrix4.h"
#include "bvmesh/STLParser.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/Scene.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#ifndef GL_PRIMITIVES_GENERATED
#define GL_PRIMITIVES_GENERATED 0x8C87
#endif

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kMoves = 20;
constexpr int kStepPx = 3;

struct Frame {
    QImage image;
    unsigned primitives = 0;  // triangles and lines handed to OpenGL
};

class DragLargeModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        taskTestSetup();
        surface = std::make_unique<QOffscreenSurface>();
        surface->create();
        context = std::make_unique<QOpenGLContext>();
        ASSERT_TRUE(context->create());
        ASSERT_TRUE(context->makeCurrent(surface.get()));
        g = GraphMgr::instance();
        g->newProj();
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.path() + "/torus.stl";
        auto mesh = bvmesh::Simple3DObject::makeTorus(30.0f, 10.0f, 240, 490);
        bvmesh::STLParser writer(nullptr);
        // Standing on the platform.
        const auto lift = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, 10.0f));
        writer.saveMesh(path.toStdString(), {{mesh, lift}}, true, nullptr);
        ASSERT_EQ(g->loadModel(path, nullptr, nullptr), 0);
        ModelPtrs models;
        g->getModelList(models);
        ASSERT_EQ(models.size(), 1u);
        model = models.front();
        auto meshModel = graph::PublicFunc::modelToMeshModel(model);
        ASSERT_TRUE(meshModel);
        corners = meshModel->getModelMesh()->vertices();
        ASSERT_GE(corners.size() * 2, 230000u);
        fbo = std::make_unique<QOpenGLFramebufferObject>(kWidth, kHeight,
                                                         QOpenGLFramebufferObject::CombinedDepthStencil);
        g->setViewport(0, 0, kWidth, kHeight);
        g->setRenderMode(0);
        g->setDraggingMode(graph::DraggingMode(4));
        // The first standing frame uploads the mesh and starts its
        // simplified copy, which a later frame uploads once made.
        standing = draw().primitives;
        graph::RenderMesh::setViewMoving(true);
        ASSERT_TRUE(waitFor([&] { return draw().primitives * 2 < standing; }, 30000))
            << "the simplified copy never came";
        graph::RenderMesh::setViewMoving(false);
        standing = draw().primitives;
        uploads = graph::RenderMesh::bufferUploads();
        // A point on the top of the tube, in the view's own coordinates.
        const bvmesh::AABB box = model->aabb();
        const bvmesh::Vector3 c = box.getCenter();
        const bvmesh::Vector3 s =
            graph::Scene::instance()->sceneToViewport(bvmesh::Vector3((c.x + box.max.x) / 2, c.y, box.max.z));
        onX = int(std::lround(s.x));
        onY = int(std::lround(s.y));
    }
    void TearDown() override
    {
        fbo.reset();
        model.reset();
        if (g) {
            g->setDraggingMode(graph::DraggingMode(0));
            g->newProj();
        }
        if (context)
            context->doneCurrent();
    }

    Frame draw()
    {
        QOpenGLExtraFunctions* f = context->extraFunctions();
        fbo->bind();
        f->glViewport(0, 0, kWidth, kHeight);
        GLuint query = 0;
        f->glGenQueries(1, &query);
        f->glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        g->render();
        f->glEndQuery(GL_PRIMITIVES_GENERATED);
        Frame out;
        f->glGetQueryObjectuiv(query, GL_QUERY_RESULT, &out.primitives);
        f->glDeleteQueries(1, &query);
        fbo->release();
        out.image = fbo->toImage();
        return out;
    }
    // Draws the frame the input brought: the simplified copy, no upload.
    void expectMovingFrame(const char* what, int step)
    {
        const Frame frame = draw();
        EXPECT_LT(frame.primitives * 2, standing) << what << " " << step << ": the mesh drawn in full";
        EXPECT_EQ(graph::RenderMesh::bufferUploads(), uploads) << what << " " << step;
    }
    // Waits until the view rests and draws it in full.
    Frame restingFrame()
    {
        EXPECT_TRUE(waitFor([] { return !graph::RenderMesh::isViewMoving(); }, 5000));
        return draw();
    }
    // Drags the picked model by the point on the tube through the cursor
    // points, as the view does: state marked at the press, pushed at the end.
    void dragThrough(const std::vector<int>& xs, const char* what)
    {
        ASSERT_TRUE(g->pointPick(onX, onY, false));
        ASSERT_EQ(g->getPickedModelCnt(), 1);
        expectMovingFrame(what, 0);
        g->markModelState();
        g->beginDragPickedModel(onX, onY);
        for (size_t i = 0; i < xs.size(); ++i) {
            g->dragPickedModel(xs[i], onY, false, true);
            expectMovingFrame(what, int(i) + 1);
        }
        g->endDragPickedModel(false);
        g->pushModelState(false);
        expectMovingFrame(what, int(xs.size()) + 1);
    }
    bool cornersKept() const
    {
        auto meshModel = graph::PublicFunc::modelToMeshModel(model);
        return meshModel && meshModel->getModelMesh()->vertices() == corners;
    }

    // Made once the test's application exists.
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    QTemporaryDir dir;
    GraphMgr* g = nullptr;
    ModelPtr model;
    std::vector<bvmesh::Vector3> corners;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    unsigned standing = 0;
    int uploads = 0;
    int onX = 0;
    int onY = 0;
};

// Pixels whose colour differs by more than a few levels in some channel.
int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                std::abs(qBlue(p) - qBlue(q)) > 8)
                ++count;
        }
    return count;
}

}  // namespace

TEST_F(DragLargeModel, DragAndHoverDrawTheSimplifiedCopyAndUploadNothing)
{
    std::vector<int> xs;
    for (int i = 1; i <= kMoves; ++i)
        xs.push_back(onX + kStepPx * i);
    dragThrough(xs, "drag move");
    EXPECT_TRUE(cornersKept()) << "the drag moved the mesh's corners";
    EXPECT_GT(model->translation().length(), 5.0f) << "the model moved";

    // The cursor off the model and onto it again: the highlight changes.
    const int dx = kStepPx * kMoves;
    for (int round = 0; round < 2; ++round) {
        g->pointPick(5, 5, true);
        EXPECT_FALSE(model->isHovered());
        expectMovingFrame("hover off", round);
        g->pointPick(onX + dx, onY, true);
        EXPECT_TRUE(model->isHovered());
        expectMovingFrame("hover on", round);
    }
    EXPECT_TRUE(cornersKept());

    // At rest the mesh is drawn in full again.
    const Frame rest = restingFrame();
    EXPECT_GT(rest.primitives * 5, standing * 4);
    EXPECT_EQ(graph::RenderMesh::bufferUploads(), uploads);
}

TEST_F(DragLargeModel, DragEndsWhereTheSameMoveInOneStepEnds)
{
    const bvmesh::Matrix4 start = model->transformedMatrix();
    // Right and then part of the way back.
    std::vector<int> path;
    const int half = kMoves / 2;
    for (int i = 1; i <= kMoves; ++i)
        path.push_back(onX + (i <= half ? kStepPx * i : kStepPx * half - (i - half)));
    const int end = path.back();
    dragThrough(path, "drag move");
    g->pointPick(5, 5, true);
    const bvmesh::Matrix4 stepwise = model->transformedMatrix();
    const bvmesh::AABB stepwiseBox = model->aabb();
    const QImage stepwiseImage = restingFrame().image;

    // The drag is one undo step.
    g->undoEdit();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(model->transformedMatrix().m[r][c], start.m[r][c], 1e-4f) << r << "," << c;

    dragThrough({end}, "one step");
    g->pointPick(5, 5, true);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(model->transformedMatrix().m[r][c], stepwise.m[r][c], 1e-3f) << r << "," << c;
    const bvmesh::AABB box = model->aabb();
    EXPECT_LT(box.min.distance(stepwiseBox.min), 1e-3f);
    EXPECT_LT(box.max.distance(stepwiseBox.max), 1e-3f);
    EXPECT_NEAR(box.min.z, 0.0f, 1e-3f) << "the model stays on the platform";
    const QImage image = restingFrame().image;
    EXPECT_LT(differingPixels(image, stepwiseImage), kWidth * kHeight / 500);
    EXPECT_TRUE(cornersKept());
    EXPECT_EQ(graph::RenderMesh::bufferUploads(), uploads);
}

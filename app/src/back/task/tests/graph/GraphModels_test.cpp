// Scene models sliced by the real engine program, written through the scene
// library's model manager.

#include "GraphModelIo.h"
#include "SliceMgr.h"
#include "support/TaskTestEnv.h"

#include "bvmesh/Simple3DObject.h"
#include "graph/MeshModel.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

TEST(GraphModels, MeshModelsOfTheSceneSliceThroughTheModelManager)
{
    taskTestSetup();
    engine::installGraphModelIo();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    engine::SliceProfile profile;
    profile.enginePath = QStringLiteral(TEST_BIN_DIR) + "/bvslicer-dlp";
    profile.tempFolder = dir.filePath("work");
    profile.config.layerHeight = 0.1f;
    auto low = std::make_shared<graph::MeshModel>(bvmesh::Simple3DObject::makeCube(10.0f));
    auto high = std::make_shared<graph::MeshModel>(bvmesh::Simple3DObject::makeCube(20.0f));
    low->setName("low");
    high->setName("high");
    const graph::ModelPtrs models = {low, high};

    QString target = dir.filePath("scene.svgx");
    QImage none;
    ASSERT_EQ(SliceMgr::instance()->slice(models, profile, none, none, target, nullptr, nullptr), 0)
        << SliceMgr::instance()->errorString().toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray out = file.readAll();
    // Guards the read below, which takes bytes 24 to 27.
    ASSERT_GT(out.size(), 28);
    // A little-endian 32-bit offset to the SVG part; 28 means that the part follows directly after
    // this field.
    const qint32 svgAt = qFromLittleEndian<qint32>(out.constData() + 24);
    EXPECT_EQ(svgAt, 28);
    // The taller cube sets the layer count: 20 mm at 0.1 mm.
    const int layers = out.mid(svgAt).count("<g id=\"layer-");
    // 20 / 0.1 gives 200 layers, with five either way for rounding at the ends. The 10 mm cube
    // alone would give about 100.
    EXPECT_GE(layers, 195);
    EXPECT_LE(layers, 205);
    // One reference is low and one is its copy in models; a third would mean that the slicer had
    // kept the model.
    EXPECT_EQ(low.use_count(), 2);
}

} // namespace

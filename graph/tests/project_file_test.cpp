// The svp project file: bytes checked by a walker of this file that knows the
// layout only from its tables, round trips through real scene objects, and
// damaged or hand-built files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "../src/project/ProjectScene.h"
#include "graph/DataCache.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/ModelManagerImpl.h"
#include "graph/ProjectManagerImpl.h"
#include "graph/RenderSlcData.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/SlcModel.h"
#include "graph/Support.h"
#include "support/GraphFixtures.h"

using namespace graph;

namespace {

// ---------------------------------------------------------------- walker
// Reads a file the way a sequential reader does and checks that every
// stored offset names the position reached there.
struct WalkSupport {
    uint8_t flags[3];
    uint16_t structureType;
    float ref[3];
    std::vector<float> points;
    std::vector<std::pair<uint8_t, int32_t>> links;
    uint64_t linkAt = 0;
    float matrix[16];
    int32_t supportType;
    float params[6];
};
struct WalkModel {
    uint64_t at = 0;
    int32_t block, sequence, kind, error;
    std::string name;
    float placement[16];
    std::string pref;
    bool raft = false;
    float raftHeight = 0;
    uint32_t raftVertices = 0;
    std::vector<WalkSupport> supports;
};
struct Walk {
    std::vector<std::string> faults;
    std::string magic;
    int32_t version = 0;
    uint32_t thumbSize = 0, modelCount = 0, blockCount = 0;
    uint64_t thumbOffset = 0, modelOffset = 0, dataOffset = 0;
    std::vector<uint32_t> blockKinds;
    std::vector<uint32_t> blockVertices;
    std::vector<WalkModel> models;
    // Every absolute offset field: its position and width in bytes.
    std::vector<std::pair<uint64_t, size_t>> offsetFields;
};

// The file with every absolute offset field zeroed: parts that moved along
// with the bytes before them compare equal. The walk checks the offsets.
std::string withoutOffsets(std::string bytes, const Walk& w)
{
    for (const auto& field : w.offsetFields)
        if (field.first + field.second <= bytes.size())
            std::memset(&bytes[field.first], 0, field.second);
    return bytes;
}

class Walker {
public:
    explicit Walker(const std::string& bytes) : b(bytes) {}

    Walk run()
    {
        w.magic = std::string(b.data(), strnlen(b.data(), std::min<size_t>(64, b.size())));
        p = 64;
        w.version = i32();
        w.thumbSize = u32();
        w.thumbOffset = off64();
        w.modelCount = u32();
        w.modelOffset = off64();
        w.blockCount = u32();
        w.dataOffset = off64();
        for (size_t i = 104; i < 132; ++i)
            if (b[i] != 0)
                fault("reserved header byte " + std::to_string(i));
        p = 132;
        expect(w.thumbOffset, "thumbnail offset");
        p += w.thumbSize;
        expect(w.dataOffset, "data section offset");
        for (uint32_t i = 0; i < w.blockCount; ++i) {
            const uint32_t kind = u32();
            w.blockKinds.push_back(kind);
            if (kind == 0)
                w.blockVertices.push_back(mesh());
            else
                slc();
        }
        expect(w.modelOffset, "model section offset");
        for (uint32_t i = 0; i < w.modelCount; ++i)
            model();
        if (p != b.size())
            fault("file ends at " + std::to_string(b.size()) + ", walk at " + std::to_string(p));
        return w;
    }

private:
    template <typename T>
    T get()
    {
        T v{};
        if (p + sizeof(T) > b.size()) {
            fault("read beyond end");
            p = b.size();
            return v;
        }
        std::memcpy(&v, b.data() + p, sizeof(T));
        p += sizeof(T);
        return v;
    }
    uint32_t u32() { return get<uint32_t>(); }
    int32_t i32() { return get<int32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    float f32() { return get<float>(); }
    uint64_t off64()
    {
        w.offsetFields.push_back({p, 8});
        return u64();
    }
    uint32_t off32()
    {
        w.offsetFields.push_back({p, 4});
        return u32();
    }
    void fault(const std::string& text) { w.faults.push_back(text); }
    void expect(uint64_t stored, const std::string& what)
    {
        if (stored != p)
            fault(what + " " + std::to_string(stored) + " but reader at " + std::to_string(p));
    }
    void matrix(float* out)
    {
        for (int i = 0; i < 16; ++i)
            out[i] = f32();
    }

    uint32_t mesh()
    {
        const uint64_t start = p;
        const uint32_t nameLen = u32();
        const uint64_t nameOff = off64();
        const uint32_t v = u32();
        const uint64_t vOff = off64();
        const uint32_t idx = u32();
        const uint64_t iOff = off64();
        const uint32_t n = u32();
        const uint64_t nOff = off64();
        if (p - start != 48)
            fault("mesh header size");
        expect(nameOff, "mesh name offset");
        p += nameLen;
        expect(vOff, "vertex offset");
        p += 12ull * v;
        expect(iOff, "index offset");
        for (uint32_t k = 0; k < idx; ++k)
            if (u32() >= v)
                fault("index beyond vertex count");
        expect(nOff, "normal offset");
        p += 12ull * n;
        if (n * 3 != idx)
            fault("normal count");
        return v;
    }

    void slc()
    {
        const uint64_t start = p;
        f32();
        f32();
        const uint32_t pathLen = u32();
        const uint64_t pathOff = off64();
        const uint32_t layers = u32();
        const uint64_t layerOff = off64();
        if (p - start != 32)
            fault("contour header size");
        expect(pathOff, "path offset");
        p += pathLen;
        expect(layerOff, "layer offset");
        for (uint32_t l = 0; l < layers; ++l) {
            const uint32_t contours = u32();
            for (uint32_t c = 0; c < contours; ++c)
                p += 8ull * u32();
        }
    }

    void model()
    {
        WalkModel m;
        m.at = p;
        m.block = i32();
        m.sequence = i32();
        const uint32_t nameLen = u32();
        const uint64_t nameOff = off64();
        m.kind = i32();
        m.error = i32();
        const uint32_t supports = u32();
        const uint64_t supportOff = off64();
        const int32_t raft = i32();
        const uint32_t raftOff = off32();
        if (u64() != 0xFFFFFFFFull)
            fault("model reserved field");
        matrix(m.placement);
        m.pref = b.substr(p, 105);
        p += 105;
        if (p - m.at != 225)
            fault("model record size");
        expect(nameOff, "model name offset");
        m.name = b.substr(p, nameLen);
        p += nameLen;
        if (raft == 1) {
            m.raft = true;
            expect(raftOff, "raft offset");
            const uint64_t start = p;
            i32();
            m.raftHeight = f32();
            f32();
            if (u64() != 0)
                fault("raft reserved");
            float mx[16];
            matrix(mx);
            const uint64_t meshOff = off64();
            if (p - start != 92)
                fault("raft record size");
            expect(meshOff, "raft mesh offset");
            m.raftVertices = mesh();
        }
        expect(supportOff, "support offset");
        for (uint32_t s = 0; s < supports; ++s) {
            WalkSupport ws;
            const uint64_t start = p;
            for (auto& f : ws.flags)
                f = get<uint8_t>();
            ws.structureType = get<uint16_t>();
            for (auto& r : ws.ref)
                r = f32();
            const uint32_t points = u32();
            const uint64_t pointOff = off64();
            const uint32_t links = u32();
            const uint64_t linkOff = off64();
            matrix(ws.matrix);
            ws.supportType = i32();
            for (auto& q : ws.params)
                q = f32();
            if (p - start != 133)
                fault("support record size");
            expect(pointOff, "point offset");
            for (uint32_t k = 0; k < 3 * points; ++k)
                ws.points.push_back(f32());
            expect(linkOff, "connection offset");
            ws.linkAt = p;
            for (uint32_t k = 0; k < links; ++k) {
                const uint64_t linkStart = p;
                const uint8_t flag = get<uint8_t>();
                ws.links.push_back({flag, i32()});
                if (p - linkStart != 5)
                    fault("connection size");
            }
            m.supports.push_back(ws);
        }
        w.models.push_back(m);
    }

    const std::string& b;
    uint64_t p = 0;
    Walk w;
};

// ---------------------------------------------------------------- fixtures

std::string readAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const QString& path, const std::string& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
void patch(std::string& bytes, uint64_t at, T value)
{
    std::memcpy(&bytes[at], &value, sizeof(T));
}

template <typename T>
T peek(const std::string& bytes, uint64_t at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

bvmesh::Matrix4 placement(float dx, float s)
{
    bvmesh::Matrix4 m = bvmesh::Matrix4::makeScaling({s, s, s});
    return bvmesh::Matrix4::makeTranslation({dx, 2.0f, 0.5f}).concatenate(m);
}

std::shared_ptr<Support> makeSupport(bool contact, int tipType, float ball, float x)
{
    graph::support::SupportData data;
    data.topTip = contact;
    data.bottomPiece = !contact;
    data.bottomOnModel = true;
    data.path = {{x, 0, 10}, {x, 0, 5}, {x, 0, 0}};
    data.contact = {x, 0.5f, 10.5f};
    graph::support::SupportStructureParam param;
    param.tipType = tipType;
    param.tipBallDiameter = ball;
    param.postDiameter = 1.25f;
    param.baseHeight = 0.75f;
    auto s = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{}, data, param);
    s->setTransformMatrix(bvmesh::Matrix4::makeTranslation({1.0f, x, 0.0f}));
    s->setType(int(x) + 1);
    s->setSupportType(0x10000 + int(x));  // only the low 16 bits are stored
    return s;
}

std::shared_ptr<bvmesh::slc_data_t> stack()
{
    auto slc = std::make_shared<bvmesh::slc_data_t>();
    slc->minZ = 0.25f;
    slc->thickness = 0.05f;
    slc->path = "/data/stack.slc";
    slc->layers = {{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, {{}, {{1, 1}, {2, 1}, {1, 2}}}, {}};
    return slc;
}

// A plate with every record kind: two models on one mesh, a contour stack,
// a model with a raft and supports of both tip kinds, error flags, an empty
// and a non-ASCII name, and a stored support preference.
std::vector<std::shared_ptr<Model>> plate(const char* emptyName = "")
{
    auto mesh = graphtest::cube(10.0f, "shared");
    auto a = std::make_shared<MeshModel>(mesh);
    a->setName("Zahn \xc3\xa4\xe6\xa8\xa1");
    a->setSequence(3);
    a->setInitMatrix(placement(5.0f, 1.0f));
    a->setTransformedMatrix(placement(-1.0f, 2.0f));
    a->setError(true);
    std::vector<char> pref(105);
    for (size_t i = 0; i < pref.size(); ++i)
        pref[i] = static_cast<char>(i * 7 + 1);
    a->m_supportPref.data = pref;
    a->m_hasSupportPref = true;

    auto b = std::make_shared<MeshModel>(mesh);
    b->setName(emptyName);
    b->setSequence(0);
    b->setInitMatrix(placement(-20.0f, 0.5f));
    auto raft = std::make_shared<SupportRaft>();
    raft->setMesh(graphtest::cube(30.0f, "raft"));
    raft->setHeight(0.8f);
    raft->setOffset(1.5f);
    raft->setRaftType(RaftProjection);
    raft->setTransformMatrix(bvmesh::Matrix4::makeTranslation({-20.0f, 2.0f, 0.0f}));
    b->setSupportRaft(raft);
    raft->setModel(b);
    for (int i = 0; i < 3; ++i) {
        auto s = makeSupport(i != 1, i == 2 ? 2 : 1, i == 0 ? 0.9f : 0.6f, float(i));
        s->setParentModel(b, false);
        b->addSupport(s);
    }
    // Links are kept on both ends, flagged on one.
    const auto& s = b->supports();
    s[0]->addConnection(s[2], true);
    s[2]->addConnection(s[0], false);
    s[1]->addConnection(s[0], true);
    s[1]->addConnection(s[2], true);

    auto c = std::make_shared<SlcModel>();
    c->setData(std::make_shared<RenderSlcData>(stack()));
    c->setName("stack");
    c->setSequence(7);
    c->setInitMatrix(placement(30.0f, 1.0f));
    return {a, b, c};
}

class ProjectFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::resetScene();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { graphtest::resetScene(); }
    QString path(const char* name) const { return dir.filePath(name); }

    QString savePlate(const char* name, const char* emptyName = "")
    {
        for (const auto& m : plate(emptyName))
            Scene::instance()->addModel(m);
        EXPECT_EQ(manager.saveProject(path(name), QImage(), QImage(), nullptr, nullptr), 0);
        return path(name);
    }
    int open(const std::string& bytes, ProjectPtr& project, const char* name = "x.svp")
    {
        writeAll(path(name), bytes);
        return manager.openProject(project, path(name), nullptr, nullptr);
    }

    QTemporaryDir dir;
    ProjectManagerImpl manager;
};

bool sameMatrix(const bvmesh::Matrix4& a, const bvmesh::Matrix4& b) { return std::memcmp(&a, &b, 64) == 0; }

// ---------------------------------------------------------------- writing

TEST_F(ProjectFile, WalkerFindsEveryOffsetAndThePredictedSize)
{
    const std::string bytes = readAll(savePlate("plate.svp"));
    const Walk w = Walker(bytes).run();
    EXPECT_TRUE(w.faults.empty()) << ::testing::PrintToString(w.faults);
    EXPECT_EQ(w.version, 2);
    ASSERT_EQ(w.blockCount, 2u);  // one block for the shared mesh, one for the stack
    EXPECT_EQ(w.blockKinds, (std::vector<uint32_t>{0, 1}));
    ASSERT_EQ(w.modelCount, 3u);
    EXPECT_EQ(w.models[0].block, 0);
    EXPECT_EQ(w.models[1].block, 0);
    EXPECT_EQ(w.models[2].block, 1);
    EXPECT_EQ(w.models[2].kind, 1);
    EXPECT_EQ(w.models[0].error, 1);
    EXPECT_EQ(w.models[2].error, 0);
    // Names are the models' own; the sequence number has its own field.
    EXPECT_EQ(w.models[0].name, "Zahn \xc3\xa4\xe6\xa8\xa1");
    EXPECT_EQ(w.models[0].sequence, 3);
    EXPECT_EQ(w.models[2].name, "stack");
    EXPECT_EQ(w.models[2].sequence, 7);
    EXPECT_TRUE(w.models[1].raft);
    EXPECT_FLOAT_EQ(w.models[1].raftHeight, 0.8f);
    ASSERT_EQ(w.models[1].supports.size(), 3u);
    // Signed ball diameter: the ball for a ball tip, its negative otherwise.
    EXPECT_FLOAT_EQ(w.models[1].supports[0].params[3], 0.9f);
    EXPECT_FLOAT_EQ(w.models[1].supports[2].params[3], -0.6f);
    EXPECT_EQ(w.models[1].supports[1].flags[0], 0);
    EXPECT_EQ(w.models[1].supports[0].flags[0], 1);
    using Links = std::vector<std::pair<uint8_t, int32_t>>;
    EXPECT_EQ(w.models[1].supports[0].links, (Links{{1, 2}}));
    EXPECT_EQ(w.models[1].supports[1].links, (Links{{1, 0}, {1, 2}}));
    EXPECT_EQ(w.models[1].supports[2].links, (Links{{0, 0}}));
    EXPECT_EQ(w.models[1].supports[2].structureType, 2);
    EXPECT_EQ(w.models[1].supports[2].supportType, 3);

    const auto models = Scene::instance()->getModel();
    ProjectManagerImpl::BlockMap map;
    ProjectManagerImpl::getModelDataMap(models, map);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(ProjectManagerImpl::calcWriteSize(models, map, 0), bytes.size());
}

TEST_F(ProjectFile, DefaultPreferenceIsTheProfileDefaults)
{
    const Walk w = Walker(readAll(savePlate("plate.svp"))).run();
    const std::string& pref = w.models[1].pref;
    ASSERT_EQ(pref.size(), 105u);
    EXPECT_EQ(peek<double>(pref, 0), 40.0);
    EXPECT_EQ(peek<double>(pref, 8), 2.5);
    EXPECT_EQ(pref[24], 0);
    EXPECT_EQ(pref[25], 1);
    EXPECT_EQ(peek<double>(pref, 27), 0.5);
    EXPECT_EQ(pref[67], 1);
    EXPECT_EQ(peek<double>(pref, 68), 0.55);
    EXPECT_EQ(peek<int32_t>(pref, 85), 1);
    EXPECT_EQ(peek<double>(pref, 97), 0.2);
    // A stored preference goes out unchanged.
    EXPECT_EQ(w.models[0].pref[104], static_cast<char>(104 * 7 + 1));
}

// Where a stream pretends to stand far into a file: the raft offset is a
// 32-bit field, and a record beyond it must fail instead of wrapping.
class FarStream : public std::streambuf {
public:
    explicit FarStream(uint64_t base) : m_base(base) {}

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        m_count += static_cast<uint64_t>(n);
        return n;
    }
    int overflow(int c) override
    {
        ++m_count;
        return c;
    }
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override
    {
        return pos_type(static_cast<off_type>(m_base + m_count));
    }

private:
    uint64_t m_base;
    uint64_t m_count = 0;
};

TEST_F(ProjectFile, OffsetsBeyondThirtyTwoBitsFailInsteadOfWrapping)
{
    svp::Plate records;
    svp::plateFromScene(plate(), records);
    for (uint64_t base : {uint64_t(0), uint64_t(0xFFFFFF00ull)}) {
        FarStream buffer(base);
        std::ostream out(&buffer);
        if (base == 0) {
            EXPECT_NO_THROW(svp::writePlate(out, records, "", "t", {}));
        } else {
            EXPECT_THROW(svp::writePlate(out, records, "", "t", {}), std::runtime_error);
        }
    }
}

// A link to another model's support cannot be numbered: the save fails and
// the file saved before stays byte for byte, with no temporary left.
TEST_F(ProjectFile, LinkToAnotherModelsSupportFailsAndKeepsTheFile)
{
    const std::string before = readAll(savePlate("plate.svp"));
    const auto& models = Scene::instance()->getModel();
    auto foreign = makeSupport(true, 1, 0.5f, 9.0f);
    foreign->setParentModel(models[0], false);
    models[0]->addSupport(foreign);
    models[1]->supports()[0]->addConnection(foreign, true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager.saveProject(path("plate.svp"), QImage(), QImage(), nullptr, nullptr), 3);
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("invliad support connection"), std::string::npos);
    EXPECT_EQ(readAll(path("plate.svp")), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plate.svp"});
}

// ---------------------------------------------------------------- reading

TEST_F(ProjectFile, RoundTripEqualsTheOriginalFieldForField)
{
    const QString file = savePlate("plate.svp");
    const auto original = Scene::instance()->getModel();
    ProjectPtr project;
    ASSERT_EQ(manager.openProject(project, file, nullptr, nullptr), 0);
    ASSERT_TRUE(project);
    ASSERT_EQ(project->models.size(), original.size());
    const auto& read = project->models;

    auto ma = std::dynamic_pointer_cast<MeshModel>(read[0]);
    auto mb = std::dynamic_pointer_cast<MeshModel>(read[1]);
    ASSERT_TRUE(ma && mb);
    EXPECT_EQ(ma->getModelMesh(), mb->getModelMesh()) << "shared mesh is shared again";
    const auto& src = *std::dynamic_pointer_cast<MeshModel>(original[0])->getModelMesh();
    EXPECT_EQ(ma->getModelMesh()->name(), "shared");
    EXPECT_EQ(0, std::memcmp(ma->getModelMesh()->vertices().data(), src.vertices().data(),
                             src.vertices().size() * 12));
    EXPECT_EQ(ma->getModelMesh()->indices(), src.indices());
    EXPECT_EQ(ma->getModelMesh()->normals().size(), src.normals().size());

    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i]->name(), original[i]->name());
        EXPECT_EQ(read[i]->sequence(), original[i]->sequence());
        EXPECT_EQ(read[i]->isError(), original[i]->isError());
        EXPECT_TRUE(sameMatrix(read[i]->fullTransformedMatrix(), original[i]->fullTransformedMatrix()));
        EXPECT_TRUE(read[i]->m_hasSupportPref);
        EXPECT_EQ(read[i]->m_supportPref.data.size(), 105u);
    }
    EXPECT_EQ(read[0]->m_supportPref.data, original[0]->m_supportPref.data);

    auto slc = std::dynamic_pointer_cast<SlcModel>(read[2]);
    ASSERT_TRUE(slc && slc->renderData());
    const auto& stackRead = *slc->renderData()->data();
    const auto expected = stack();
    EXPECT_EQ(stackRead.minZ, expected->minZ);
    EXPECT_EQ(stackRead.thickness, expected->thickness);
    EXPECT_EQ(stackRead.path, expected->path);
    ASSERT_EQ(stackRead.layers.size(), 3u);
    EXPECT_EQ(stackRead.layers[1].size(), 2u);
    EXPECT_TRUE(stackRead.layers[1][0].empty()) << "an empty contour stays in its layer";
    EXPECT_EQ(stackRead.layers[1][1][2].y, 2.0f);

    const auto raft = read[1]->supportRaft();
    ASSERT_TRUE(raft);
    EXPECT_EQ(raft->height(), 0.8f);
    EXPECT_EQ(raft->offset(), 1.5f);
    EXPECT_EQ(raft->raftType(), RaftProjection);
    EXPECT_EQ(raft->model(), read[1]);
    EXPECT_TRUE(sameMatrix(raft->transformMatrix(), original[1]->supportRaft()->transformMatrix()));
    EXPECT_EQ(raft->mesh()->name(), "raft");
    EXPECT_EQ(raft->mesh()->indices(), original[1]->supportRaft()->mesh()->indices());

    const auto& before = original[1]->supports();
    const auto& after = read[1]->supports();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& x = before[i]->data();
        const auto& y = after[i]->data();
        EXPECT_EQ(y.topTip, x.topTip);
        EXPECT_EQ(y.bottomPiece, x.bottomPiece);
        EXPECT_EQ(y.bottomOnModel, x.bottomOnModel);
        EXPECT_EQ(0, std::memcmp(y.path.data(), x.path.data(), x.path.size() * 12));
        EXPECT_EQ(y.contact.z, x.contact.z);
        EXPECT_TRUE(sameMatrix(after[i]->transformMatrix(), before[i]->transformMatrix()));
        EXPECT_EQ(after[i]->param().tipType, before[i]->param().tipType);
        EXPECT_EQ(after[i]->param().tipBallDiameter, before[i]->param().tipBallDiameter);
        EXPECT_EQ(after[i]->param().postDiameter, 1.25f);
        EXPECT_EQ(after[i]->param().baseHeight, 0.75f);
        EXPECT_EQ(after[i]->parentModel(), read[1]);
        EXPECT_EQ(after[i]->type(), before[i]->type());
        EXPECT_EQ(after[i]->supportType(), before[i]->supportType() & 0xFFFF);
        EXPECT_FALSE(after[i]->supportParts().empty()) << "parts are rebuilt from the path";
        ASSERT_EQ(after[i]->connections().size(), before[i]->connections().size());
        for (size_t k = 0; k < after[i]->connections().size(); ++k) {
            const auto& x = before[i]->connections()[k];
            const auto& y = after[i]->connections()[k];
            EXPECT_EQ(y.flag, x.flag);
            const size_t target = size_t(std::find(before.begin(), before.end(), x.support()) - before.begin());
            EXPECT_EQ(y.support(), after[target]);
        }
    }
    // Contact markers for the supports with the first flag, at their tips.
    ASSERT_EQ(read[1]->supportContacts().size(), 2u);
    EXPECT_EQ(read[1]->supportContacts()[0]->support(), after[0]);
    EXPECT_EQ(read[1]->supportContacts()[1]->support(), after[2]);
    EXPECT_EQ(read[1]->supportContacts()[0]->renderMesh(), &Scene::instance()->supportContact());
    EXPECT_EQ(read[1]->supportContacts()[0]->parentModel(), read[1]);
    EXPECT_TRUE(read[0]->supportContacts().empty());
    // The data cache takes the first support's shape of the last supported model.
    const auto& cached = Singleton<DataCache>::instance()->supportParam().param.structure;
    EXPECT_EQ(cached.tipBallDiameter, 0.9f);
    EXPECT_EQ(cached.tipType, 1);
    EXPECT_EQ(cached.postDiameter, 1.25f);
}

TEST_F(ProjectFile, BallTipOfDiameterZeroReadsBackAsOtherTip)
{
    auto model = graphtest::cubeModel(5.0f);
    auto s = makeSupport(false, 1, 0.0f, 0.0f);
    s->setParentModel(model, false);
    model->addSupport(s);
    Scene::instance()->addModel(model);
    ASSERT_EQ(manager.saveProject(path("tip.svp"), QImage(), QImage(), nullptr, nullptr), 0);
    ProjectPtr project;
    ASSERT_EQ(manager.openProject(project, path("tip.svp"), nullptr, nullptr), 0);
    EXPECT_EQ(project->models[0]->supports()[0]->param().tipType, 2);
}

TEST_F(ProjectFile, SavingAnOpenedFileAgainChangesOnlyTheTime)
{
    // The scene names an unnamed model when it takes it in, so every model
    // here has a name.
    const std::string first = readAll(savePlate("a.svp", "base"));
    ProjectPtr project;
    ASSERT_EQ(manager.openProject(project, path("a.svp"), nullptr, nullptr), 0);
    manager.clearProject();
    ASSERT_EQ(manager.applyProject(project), 0);
    ASSERT_EQ(manager.saveProject(path("b.svp"), QImage(), QImage(), nullptr, nullptr), 0);
    const std::string second = readAll(path("b.svp"));
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        if (i < 12 || i >= 29)
            ASSERT_EQ(first[i], second[i]) << "byte " << i;
}

// A small file built here by hand from the layout tables: one triangle block, then per model a record of the version's
// size (120 bytes before version 2, no preference) with its stored name and
// sequence number, and nothing after the name.
std::string handFile(int32_t version, const std::vector<std::pair<std::string, int32_t>>& models)
{
    std::string f(132, '\0');
    std::memcpy(&f[0], "#Solvandrel 20240101 01:02:03", 29);
    patch<int32_t>(f, 64, version);
    patch<uint32_t>(f, 80, static_cast<uint32_t>(models.size()));
    patch<uint32_t>(f, 92, 1);
    patch<uint64_t>(f, 96, 132);
    auto add = [&f](const void* p, size_t n) { f.append(static_cast<const char*>(p), n); };
    auto u32 = [&](uint32_t v) { add(&v, 4); };
    auto u64 = [&](uint64_t v) { add(&v, 8); };
    u32(0);  // mesh block
    const uint64_t h = f.size();
    u32(1); u64(h + 48); u32(3); u64(h + 49); u32(3); u64(h + 85); u32(1); u64(h + 97);
    f += "t";
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    add(v, sizeof(v));
    u32(0); u32(1); u32(2);
    const float n[3] = {0, 0, 1};
    add(n, sizeof(n));
    patch<uint64_t>(f, 84, f.size());
    const size_t recordSize = version == 2 ? 225 : 120;
    for (const auto& m : models) {
        const uint64_t r = f.size();
        const std::string& name = m.first;
        std::string rec(recordSize, '\0');
        patch<int32_t>(rec, 4, m.second);
        patch<uint32_t>(rec, 8, static_cast<uint32_t>(name.size()));
        patch<uint64_t>(rec, 12, r + recordSize);
        patch<uint64_t>(rec, 32, r + recordSize + name.size());
        patch<uint32_t>(rec, 44, static_cast<uint32_t>(r + recordSize + name.size()));
        patch<uint64_t>(rec, 48, 0xFFFFFFFFull);
        const bvmesh::Matrix4 id = bvmesh::Matrix4::identity;
        std::memcpy(&rec[56], &id, 64);
        f += rec;
        f += name;
    }
    return f;
}

// Version 1, one model numbered 9.
std::string versionOneFile(const std::string& name) { return handFile(1, {{name, 9}}); }

// Model names with their sequence numbers: plain, UTF-8, empty, and names
// that look like a list name.
struct Named {
    std::string name;
    int32_t sequence;
};
const Named kNames[] = {
    {"spot.stl", 0},
    {"spot.stl", 1},
    {"Zahn \xc3\xa4\xe6\xa8\xa1", 2},
    {"", 7},
    {"part(3)", 0},
    {"part(3)", 3},
    {"part(3)", 4},
    {"(5)", 5},
    {"\xe6\xa8\xa1(12)(12)", 12},
};

// The name the model list shows: the own name, the number in brackets after
// it unless it is 0.
std::string listed(const Named& n)
{
    return n.sequence == 0 ? n.name : n.name + "(" + std::to_string(n.sequence) + ")";
}

std::vector<std::shared_ptr<Model>> namedModels()
{
    std::vector<std::shared_ptr<Model>> models;
    auto mesh = graphtest::cube(5.0f, "named");
    for (const Named& n : kNames) {
        auto m = std::make_shared<MeshModel>(mesh);
        m->setName(n.name);
        m->setSequence(n.sequence);
        m->setInitMatrix(placement(float(models.size()), 1.0f));
        models.push_back(m);
    }
    return models;
}

// What the model list shows for each scene model.
std::vector<std::string> listNames()
{
    ModelManagerImpl manager;
    std::vector<std::string> names;
    for (const auto& m : Scene::instance()->getModel()) {
        QString name;
        bool picked = false;
        manager.getModelInfo(m, name, picked);
        names.push_back(name.toStdString());
    }
    return names;
}

// A file of the named models stores their own names and numbers.
void expectOwnNamesStored(const std::string& bytes)
{
    const Walk w = Walker(bytes).run();
    EXPECT_TRUE(w.faults.empty()) << ::testing::PrintToString(w.faults);
    ASSERT_EQ(w.models.size(), std::size(kNames));
    for (size_t i = 0; i < w.models.size(); ++i) {
        EXPECT_EQ(w.models[i].name, kNames[i].name) << i;
        EXPECT_EQ(w.models[i].sequence, kNames[i].sequence) << i;
    }
}

// The list name's number is stored in its own field: the name field holds
// the model's own name, and reading gives back both names.
TEST_F(ProjectFile, NamesAreStoredPlainAndListedWithTheirNumber)
{
    for (const auto& m : namedModels())
        Scene::instance()->addModel(m);
    ASSERT_EQ(manager.saveProject(path("names.svp"), QImage(), QImage(), nullptr, nullptr), 0);
    expectOwnNamesStored(readAll(path("names.svp")));

    ProjectPtr project;
    ASSERT_EQ(manager.openProject(project, path("names.svp"), nullptr, nullptr), 0);
    ASSERT_EQ(project->models.size(), std::size(kNames));
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(kNames); ++i) {
        SCOPED_TRACE(kNames[i].name + " " + std::to_string(kNames[i].sequence));
        EXPECT_EQ(project->models[i]->name(), kNames[i].name);
        EXPECT_EQ(project->models[i]->sequence(), kNames[i].sequence);
        EXPECT_EQ(project->models[i]->fullName(), listed(kNames[i]));
        // The scene names an unnamed model when it takes it in.
        expected.push_back(kNames[i].name.empty() ? "unnamed" : listed(kNames[i]));
    }
    manager.clearProject();
    ASSERT_EQ(manager.applyProject(project), 0);
    EXPECT_EQ(listNames(), expected);
}

// Position of the first byte in which two texts differ, npos when equal.
size_t firstDifference(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? std::string::npos : n;
}

// Open, put into the scene as File > Open does, and save without an edit:
// every model record, its name, raft and supports come out byte for byte.
// The one change is the scene's own: an unnamed model is named "unnamed" and
// numbered as the first of that name.
TEST_F(ProjectFile, OpenAndSaveReproducesEveryModelRecord)
{
    for (const auto& m : plate("base"))
        Scene::instance()->addModel(m);
    for (const auto& m : namedModels())
        Scene::instance()->addModel(m);
    ASSERT_EQ(manager.saveProject(path("a.svp"), QImage(), QImage(), nullptr, nullptr), 0);
    ProjectPtr project;
    ASSERT_EQ(manager.openProject(project, path("a.svp"), nullptr, nullptr), 0);
    manager.clearProject();
    ASSERT_EQ(manager.applyProject(project), 0);
    ASSERT_EQ(manager.saveProject(path("b.svp"), QImage(), QImage(), nullptr, nullptr), 0);

    const std::string first = readAll(path("a.svp"));
    const std::string second = readAll(path("b.svp"));
    const Walk a = Walker(first).run();
    const Walk b = Walker(second).run();
    EXPECT_TRUE(a.faults.empty()) << ::testing::PrintToString(a.faults);
    EXPECT_TRUE(b.faults.empty()) << ::testing::PrintToString(b.faults);
    ASSERT_EQ(a.models.size(), 3 + std::size(kNames));
    ASSERT_EQ(b.models.size(), a.models.size());
    // The renamed model moves every later part; offsets are checked by the
    // walk and left out of the comparison.
    const std::string plainA = withoutOffsets(first, a);
    const std::string plainB = withoutOffsets(second, b);
    // Everything after the time text up to the first model record.
    EXPECT_EQ(firstDifference(plainA.substr(29, a.models[0].at - 29), plainB.substr(29, b.models[0].at - 29)),
              std::string::npos);
    size_t renamed = 0;
    for (size_t i = 0; i < a.models.size(); ++i) {
        const WalkModel& ma = a.models[i];
        const WalkModel& mb = b.models[i];
        SCOPED_TRACE("model " + std::to_string(i) + " named \"" + ma.name + "\"");
        const uint64_t endA = i + 1 < a.models.size() ? a.models[i + 1].at : first.size();
        const uint64_t endB = i + 1 < b.models.size() ? b.models[i + 1].at : second.size();
        std::string partA = plainA.substr(ma.at, endA - ma.at);
        std::string partB = plainB.substr(mb.at, endB - mb.at);
        if (ma.name.empty()) {
            ++renamed;
            EXPECT_EQ(mb.name, "unnamed");
            EXPECT_EQ(mb.sequence, 0);
            // Apart from the sequence number, the name and its length the
            // record and all that follows it are unchanged.
            partB.erase(svp::kModelRecordSize, mb.name.size());
            for (std::string* part : {&partA, &partB})
                std::memset(&(*part)[4], 0, 8);
        }
        EXPECT_EQ(firstDifference(partA, partB), std::string::npos);
    }
    EXPECT_EQ(renamed, 1u);
    EXPECT_EQ(second.size(), first.size() + std::strlen("unnamed"));
}

// A stored name is the model's own and is read as stored, whatever it looks
// like: one that ends in its own number in brackets keeps that ending, and the
// list adds the number again. The reserved header bytes change nothing, and
// saving the models again stores the same names.
TEST_F(ProjectFile, StoredNamesAreReadAsStored)
{
    std::vector<std::pair<std::string, int32_t>> stored;
    for (const Named& n : kNames)
        stored.push_back({listed(n), n.sequence});
    for (const uint32_t reserved : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("reserved words " + std::to_string(reserved));
        std::string file = handFile(2, stored);
        for (uint64_t at = 104; at < 132; at += 4)
            patch<uint32_t>(file, at, reserved);
        ProjectPtr project;
        ASSERT_EQ(open(file, project, "stored.svp"), 0);
        ASSERT_EQ(project->models.size(), std::size(kNames));
        for (size_t i = 0; i < stored.size(); ++i) {
            SCOPED_TRACE(stored[i].first);
            EXPECT_EQ(project->models[i]->name(), stored[i].first);
            EXPECT_EQ(project->models[i]->sequence(), stored[i].second);
            EXPECT_EQ(project->models[i]->fullName(), listed({stored[i].first, stored[i].second}));
        }
        manager.clearProject();
        ASSERT_EQ(manager.applyProject(project), 0);
        ASSERT_EQ(manager.saveProject(path("again.svp"), QImage(), QImage(), nullptr, nullptr), 0);
        const Walk w = Walker(readAll(path("again.svp"))).run();
        EXPECT_TRUE(w.faults.empty()) << ::testing::PrintToString(w.faults);
        ASSERT_EQ(w.models.size(), stored.size());
        for (size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(w.models[i].name, stored[i].first);
            EXPECT_EQ(w.models[i].sequence, stored[i].second);
        }
    }
}

// A version-2 file of one triangle block and `models` mesh models with rafts:
// the first model's raft of `raftVertices` vertices follows its record as a
// writer lays it out, and a second record after that raft names the same raft
// again. A reader that follows that offset lands on the second record again
// and again, one whole raft per model record the header counts; zero bytes
// after the second record keep the model count inside the file.
std::string sharedRaftFile(uint32_t models, uint32_t raftVertices)
{
    std::string f(132, '\0');
    std::memcpy(&f[0], "#Solvandrel 20240101 01:02:03", 29);
    patch<int32_t>(f, 64, 2);
    patch<uint32_t>(f, 80, models);
    patch<uint32_t>(f, 92, 1);
    patch<uint64_t>(f, 96, 132);
    auto add = [&f](const void* p, size_t n) { f.append(static_cast<const char*>(p), n); };
    auto u32 = [&](uint32_t v) { add(&v, 4); };
    auto u64 = [&](uint64_t v) { add(&v, 8); };
    auto meshHeader = [&](uint32_t vertices, uint32_t indices, uint32_t normals) {
        const uint64_t h = f.size();
        u32(0), u64(h + 48), u32(vertices), u64(h + 48), u32(indices), u64(h + 48 + 12ull * vertices);
        u32(normals), u64(h + 48 + 12ull * vertices + 4ull * indices);
    };
    const bvmesh::Matrix4 id = bvmesh::Matrix4::identity;
    u32(0);  // mesh block: one triangle
    meshHeader(3, 3, 1);
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    add(v, sizeof(v));
    u32(0), u32(1), u32(2);
    const float n[3] = {0, 0, 1};
    add(n, sizeof(n));
    patch<uint64_t>(f, 84, f.size());
    const uint64_t modelSection = f.size();
    auto record = [&](uint64_t raftAt) {
        std::string rec(225, '\0');
        patch<uint64_t>(rec, 12, f.size() + 225);
        patch<int32_t>(rec, 40, 1);
        patch<uint32_t>(rec, 44, static_cast<uint32_t>(raftAt));
        std::memcpy(&rec[56], &id, 64);
        f += rec;
    };
    record(f.size() + 225);
    const uint64_t raftAt = f.size();
    std::string raft(92, '\0');
    std::memcpy(&raft[20], &id, 64);
    patch<uint64_t>(raft, 84, raftAt + 92);
    f += raft;
    meshHeader(raftVertices, 0, 0);
    f.append(12ull * raftVertices, '\0');
    record(raftAt);
    if (f.size() - modelSection < 225ull * models)
        f.append(225ull * models - (f.size() - modelSection), '\0');
    return f;
}

TEST_F(ProjectFile, HandBuiltFiles)
{
    ProjectPtr project;
    // Version 1: no preference; a zero byte ends the name.
    ASSERT_EQ(open(versionOneFile(std::string("ab\0cd", 5)), project), 0);
    ASSERT_EQ(project->models.size(), 1u);
    EXPECT_FALSE(project->models[0]->m_hasSupportPref);
    EXPECT_EQ(project->models[0]->name(), "ab");
    EXPECT_EQ(project->models[0]->sequence(), 9);

    // Version 3 is refused with 5 and its log line.
    std::string v3 = versionOneFile("m");
    patch<int32_t>(v3, 64, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(open(v3, project, "v3.svp"), 5);
    std::fflush(stdout);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Unknown File Version (3)!"), std::string::npos) << log;
    EXPECT_NE(log.find("v3.svp"), std::string::npos) << log;
    EXPECT_FALSE(project);
    // A negative version counts as a large one.
    patch<int32_t>(v3, 64, -1);
    EXPECT_EQ(open(v3, project), 5);

    std::string magic = versionOneFile("m");
    magic[1] = 'X';
    EXPECT_NE(open(magic, project), 0);
    EXPECT_FALSE(project);

    // The extension decides svp, compared lower-cased.
    writeAll(path("upper.SVP"), versionOneFile("m"));
    EXPECT_EQ(manager.openProject(project, path("upper.SVP"), nullptr, nullptr), 0);
    writeAll(path("nodot"), versionOneFile("m"));
    EXPECT_EQ(manager.openProject(project, path("nodot"), nullptr, nullptr), -1);
    EXPECT_EQ(manager.openProject(project, path("x.stl"), nullptr, nullptr), -1);
}

TEST_F(ProjectFile, LinksOutsideTheModelAreSkipped)
{
    std::string bytes = readAll(savePlate("plate.svp"));
    const Walk w = Walker(bytes).run();
    // The middle support's two links become -1 and S; the others stay.
    const uint64_t at = w.models[1].supports[1].linkAt;
    ASSERT_EQ(peek<int32_t>(bytes, at + 1), 0);
    ASSERT_EQ(peek<int32_t>(bytes, at + 6), 2);
    patch<int32_t>(bytes, at + 1, -1);
    patch<int32_t>(bytes, at + 6, 3);
    ProjectPtr project;
    ASSERT_EQ(open(bytes, project), 0);
    const auto& supports = project->models[1]->supports();
    ASSERT_EQ(supports.size(), 3u);
    EXPECT_TRUE(supports[1]->connections().empty());
    ASSERT_EQ(supports[0]->connections().size(), 1u);
    EXPECT_EQ(supports[0]->connections()[0].support(), supports[2]);
}

TEST_F(ProjectFile, WrongNormalCountIsRecomputed)
{
    std::string f = versionOneFile("m");
    patch<uint32_t>(f, 132 + 4 + 36, 0);  // normal count 0; the normal bytes stay as slack
    ProjectPtr project;
    ASSERT_EQ(open(f, project), 0);
    const auto mesh = std::dynamic_pointer_cast<MeshModel>(project->models[0])->getModelMesh();
    ASSERT_EQ(mesh->normals().size(), 1u);
    EXPECT_FLOAT_EQ(mesh->normals()[0].z, 1.0f);
}

// Every prefix of a valid file and every forged count, length or index is
// refused with 3 and never crashes or sizes anything beyond the file.
TEST_F(ProjectFile, DamagedFilesGiveThree)
{
    const std::string bytes = readAll(savePlate("plate.svp"));
    ProjectPtr project;
    for (size_t n = 0; n < bytes.size(); ++n) {
        ASSERT_EQ(open(bytes.substr(0, n), project), 3) << "prefix " << n;
        ASSERT_FALSE(project);
    }
    const Walk w = Walker(bytes).run();
    const uint64_t block = w.dataOffset + 4;  // the shared mesh's header
    const uint64_t raftModel = w.models[1].at;
    const uint64_t indices = peek<uint64_t>(bytes, block + 28);
    struct Forge {
        const char* what;
        uint64_t at;
        uint32_t value;
    };
    const Forge forges[] = {
        {"block count", 92, 0xFFFFFFFFu},
        {"model count", 80, 0x7FFFFFFFu},
        {"block kind", w.dataOffset, 9},
        {"mesh name length", block, 0xFFFFFFF0u},
        {"vertex count", block + 12, 0xFFFFFFFFu},
        {"index count", block + 24, 0x40000000u},
        {"index count not by three", block + 24, 35},
        {"normal count", block + 36, 0xFFFFFFFFu},
        {"index beyond vertices", indices + 8, peek<uint32_t>(bytes, block + 12)},
        {"model block index", raftModel, 2},
        {"negative block index", raftModel, 0xFFFFFFFFu},
        {"model kind", raftModel + 20, 1},
        {"unknown model kind", raftModel + 20, 4},
        {"model name length", raftModel + 8, 0x7FFFFFFFu},
        {"support count", raftModel + 28, 0x10000000u},
        {"raft offset", raftModel + 44, 0xFFFFFF00u},
    };
    for (const Forge& f : forges) {
        std::string forged = bytes;
        patch<uint32_t>(forged, f.at, f.value);
        EXPECT_EQ(open(forged, project), 3) << f.what;
    }
    std::string offsets = bytes;
    patch<uint64_t>(offsets, 84, ~0ull);
    EXPECT_EQ(open(offsets, project), 3) << "model offset";
    offsets = bytes;
    patch<uint64_t>(offsets, raftModel + 32, bytes.size() + 1);
    EXPECT_EQ(open(offsets, project), 3) << "support offset";
}

// Stored offsets may not lead the reader over bytes it has already read: a
// small file would otherwise build a copy of one stored part per record that
// names it, memory growing with the square of the file's size.
TEST_F(ProjectFile, EveryStoredPartIsReadOnce)
{
    ProjectPtr project;
    ASSERT_EQ(open(sharedRaftFile(1, 1000), project), 0);
    ASSERT_EQ(project->models.size(), 1u);
    ASSERT_TRUE(project->models[0]->supportRaft());
    EXPECT_EQ(project->models[0]->supportRaft()->mesh()->vertices().size(), 1000u);

    // 14 kB that name their 12 kB raft 60 times.
    EXPECT_EQ(open(sharedRaftFile(60, 1000), project), 3) << "raft named again";
    EXPECT_FALSE(project);

    std::string self = sharedRaftFile(1, 10);
    const uint64_t record = peek<uint64_t>(self, 84);
    patch<uint32_t>(self, record + 44, static_cast<uint32_t>(record));
    EXPECT_EQ(open(self, project), 3) << "raft offset at its own record";

    // The last model claims the supports its neighbour stored.
    std::string supports = readAll(savePlate("plate.svp"));
    const Walk w = Walker(supports).run();
    ASSERT_EQ(w.models.size(), 3u);
    patch<uint32_t>(supports, w.models[2].at + 28, 3);
    patch<uint64_t>(supports, w.models[2].at + 32, peek<uint64_t>(supports, w.models[1].at + 32));
    EXPECT_EQ(open(supports, project), 3) << "support offset of another model";
}

}  // namespace

// Every edit marks the project changed, so that the title shows it and a
// save of the project (which writes only a changed project) keeps the edit.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include <QImage>
#include <QTemporaryDir>

#include "edit/EditFixtures.h"
#include "graph/EditManagerImpl.h"
#include "graph/PickContainer.h"
#include "graph/ProjectManagerImpl.h"

using namespace graph;
using namespace edittest;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, and content()
// then throws std::out_of_range, because substr(64) needs at least 64 bytes.
std::string readAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file without its first 64 bytes, which carry the time of the save.
std::string content(const QString& path) { return readAll(path).substr(64); }

PickContainer* picks() { return Singleton<PickContainer>::instance(); }

// Joins a project manager and an edit manager that share no pointer here and meet through the
// Scene singleton. Cube a is selected and serves the edits of the selection; cube b stays
// unselected and serves the edits that are handed their models.
class EditChangeFlag : public EditTest {
public:
    void SetUp() override
    {
        EditTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The cube floats 3 above the platform and stands away from the centre, so that dropping
        // and centring it really change its placement.
        a = sceneCubeAt(4, Vector3(20, 20, 3));
        b = sceneCubeAt(2, Vector3(-30, 0, 0));
        picks()->addModel(a);
    }

    // Saves the project as the user's Save does: only when it is flagged.
    void save() { ASSERT_EQ(project.saveProject(QImage(), QImage(), nullptr, nullptr), 0); }

    // The reopened file holds the scene's models with their placements.
    ::testing::AssertionResult fileHoldsTheScene()
    {
        // A second manager reads the file back, so the check does not disturb the state of the
        // project under test.
        ProjectPtr reopened;
        ProjectManagerImpl reader;
        if (reader.openProject(reopened, path(), nullptr, nullptr) != 0)
            return ::testing::AssertionFailure() << "the file does not open";
        // The counts are compared before the loop, because it uses one index for both lists.
        const auto& models = Scene::instance()->getModel();
        if (reopened->models.size() != models.size())
            return ::testing::AssertionFailure()
                   << reopened->models.size() << " models in the file, " << models.size() << " in the scene";
        // Models are matched by position, so the file has to keep the scene's order as well as
        // each full matrix. The first mismatch is returned with its index.
        for (size_t i = 0; i < models.size(); ++i) {
            const Matrix4 stored = reopened->models[i]->fullTransformedMatrix();
            if (auto same = matrixNear(stored, models[i]->fullTransformedMatrix()); !same)
                return same << " (model " << i << ")";
        }
        return ::testing::AssertionSuccess();
    }

    // The same name serves all cases, so each baseline save replaces the file of the case before.
    QString path() const { return dir.filePath("plate.svp"); }

    // Deletes the folder and the saved file when the fixture is destroyed.
    QTemporaryDir dir;
    ProjectManagerImpl project;
    EditManagerImpl edit;
    std::shared_ptr<MeshModel> a, b;
};

}  // namespace

// Runs each edit against a freshly saved project and checks four things in order: the edit sets
// the flag, the save clears it, the bytes differ where the edit touches stored data, and the
// reopened file matches the scene.
TEST_F(EditChangeFlag, EveryEditIsSavedByTheNextSave)
{
    using Step = std::function<void(EditChangeFlag&)>;
    // A callable with an empty body, since calling an empty std::function would throw
    // std::bad_function_call.
    const Step nothing = [](EditChangeFlag&) {};
    const struct {
        const char* name;
        Step before;  // done and saved before the edit
        // Steps receive the fixture instead of capturing models. SetUp() makes new cubes for each
        // case, so a pointer captured while the table was built would refer to cubes that are no
        // longer in the scene.
        Step edit;
        bool changesTheFile;  // false where the edit touches nothing the file stores
    } cases[] = {
        {"mirror x", nothing, [](EditChangeFlag& t) { t.edit.mirrorPickedModel(AxisX); }, true},
        {"mirror y", nothing, [](EditChangeFlag& t) { t.edit.mirrorPickedModel(AxisY); }, true},
        {"mirror z", nothing, [](EditChangeFlag& t) { t.edit.mirrorPickedModel(AxisZ); }, true},
        {"move", nothing, [](EditChangeFlag& t) { t.edit.translatePickedModel(3, 0, 0, true); }, true},
        {"move without history", nothing, [](EditChangeFlag& t) { t.edit.translatePickedModel(3, 0, 0, false); },
         true},
        {"rotate", nothing, [](EditChangeFlag& t) { t.edit.rotatePickedModel(0, 0, 1, 30, false, true); }, true},
        {"rotate without history", nothing,
         [](EditChangeFlag& t) { t.edit.rotatePickedModel(1, 0, 0, 30, false, false); }, true},
        {"scale", nothing, [](EditChangeFlag& t) { t.edit.scalePickedModel(2, 1, 1, true); }, true},
        {"scale without history", nothing, [](EditChangeFlag& t) { t.edit.scalePickedModel(2, 1, 1, false); }, true},
        {"to the platform", nothing, [](EditChangeFlag& t) { t.edit.platformPickedModel(); }, true},
        {"each to the platform", nothing, [](EditChangeFlag& t) { t.edit.platformPickedModelInd(); }, true},
        {"centre", nothing, [](EditChangeFlag& t) { t.edit.centerPickedModel(); }, true},
        {"centre and platform", nothing, [](EditChangeFlag& t) { t.edit.centerAndPlatformModel({t.a}); }, true},
        {"maximize", nothing, [](EditChangeFlag& t) { t.edit.maximizePickedModel(true, 1); }, true},
        {"reset position", [](EditChangeFlag& t) { t.edit.translatePickedModel(3, 0, 0, true); },
         [](EditChangeFlag& t) { t.edit.resetPickedModelPosition(); }, true},
        {"reset rotation", [](EditChangeFlag& t) { t.edit.rotatePickedModel(0, 0, 1, 30, false, true); },
         [](EditChangeFlag& t) { t.edit.resetPickedModelRotation(); }, true},
        {"reset scale", [](EditChangeFlag& t) { t.edit.scalePickedModel(2, 1, 1, true); },
         [](EditChangeFlag& t) { t.edit.resetPickedModelScale(); }, true},
        {"level", [](EditChangeFlag& t) { t.edit.rotatePickedModel(1, 0, 0, 30, false, true); },
         [](EditChangeFlag& t) { t.edit.levelModel(t.a, true); }, true},
        {"level without history", [](EditChangeFlag& t) { t.edit.rotatePickedModel(1, 0, 0, 30, false, true); },
         [](EditChangeFlag& t) { t.edit.levelModel(t.a, false); }, true},
        {"duplicate", nothing, [](EditChangeFlag& t) { EXPECT_EQ(t.edit.duplicatePickedModel(1), 0); }, true},
        {"delete", nothing, [](EditChangeFlag& t) { t.edit.deletePickedModel(); }, true},
        {"delete given", nothing, [](EditChangeFlag& t) { t.edit.deleteModel({t.b}); }, true},
        {"add", nothing, [](EditChangeFlag& t) { t.edit.addModel({cubeAt(3, Vector3(0, 40, 0))}, false); }, true},
        {"replace", nothing,
         [](EditChangeFlag& t) { t.edit.replaceModel({cubeAt(3, Vector3(0, 40, 0))}, {t.b}, false); }, true},
        {"undo all cuts", [](EditChangeFlag& t) { t.edit.replaceModel({cubeAt(3, Vector3(0, 40, 0))}, {t.b}, true); },
         [](EditChangeFlag& t) { EXPECT_EQ(t.edit.undoAllCutCommand(), 1); }, true},
        {"erase", nothing,
         [](EditChangeFlag& t) { t.edit.eraserReplaceModel({cubeAt(3, Vector3(0, 40, 0))}, {t.b}); }, true},
        {"split at holes", nothing,
         [](EditChangeFlag& t) {
             // Cube b gives way to two unit cubes, so the reopened file must hold three models: a
             // and the two parts.
             t.edit.replaceSplitedHoleModels({t.b}, {{cubeAt(1, Vector3(0, 40, 0)), cubeAt(1, Vector3(5, 40, 0))}});
         },
         true},
        {"layout", nothing, [](EditChangeFlag& t) { t.edit.layoutModels(5, defaultLayout, 5); }, true},
        {"computed layout", nothing,
         [](EditChangeFlag& t) {
             // Gives the matrix for a directly, so this case does not depend on how a layout is
             // computed.
             t.edit.layoutModels({{t.a, Matrix4::makeTranslation(Vector3(1, 2, 0))}}, defaultLayout);
         },
         true},
        {"place beside",
         [](EditChangeFlag& t) { t.b->translate(t.a->aabb().getCenter() - t.b->aabb().getCenter(), true); },
         [](EditChangeFlag& t) { EXPECT_EQ(t.edit.layoutModel({t.b}), 0); }, true},
        {"undo", [](EditChangeFlag& t) { t.edit.translatePickedModel(3, 0, 0, true); },
         [](EditChangeFlag& t) { EXPECT_TRUE(t.edit.undo()); }, true},
        {"redo",
         [](EditChangeFlag& t) {
             // The move is undone before the baseline is saved. The file then holds the original
             // place, and the redo has a difference to bring back.
             t.edit.translatePickedModel(3, 0, 0, true);
             t.edit.undo();
         },
         [](EditChangeFlag& t) { EXPECT_TRUE(t.edit.redo()); }, true},
        {"remove supports", [](EditChangeFlag& t) { supportAt(t.a, Vector3(20, 20, 0)); },
         [](EditChangeFlag& t) { t.edit.removePickedModelSupport(true); }, true},
        {"remove supports without history", [](EditChangeFlag& t) { supportAt(t.a, Vector3(20, 20, 0)); },
         [](EditChangeFlag& t) { t.edit.removeModelSupport({t.a}, false); }, true},
        {"empty support edit", [](EditChangeFlag& t) { supportAt(t.a, Vector3(20, 20, 0)); },
         [](EditChangeFlag& t) { t.edit.emptySupportEditCommand({t.a}); }, false},
        {"remove drain holes", [](EditChangeFlag& t) { holeAt(t.a, Vector3(22, 22, 3)); },
         [](EditChangeFlag& t) { t.edit.removeModelHoles({t.a}, true); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest runs SetUp() once per test, before the loop, so each case has to rebuild the cubes
        // and the selection itself. The reset comes first because SetUp() adds to the scene.
        resetEditing();
        SetUp();
        // Makes sure the baseline save writes the file even when the preparation step does
        // nothing.
        Scene::instance()->setDirty(true);
        c.before(*this);
        ASSERT_EQ(project.saveProject(path(), QImage(), QImage(), nullptr, nullptr), 0);
        // The flag must be clear here, or the check after the edit would pass without the edit
        // having set it.
        ASSERT_FALSE(project.isDirty());
        // Taken before the edit, as the later save writes to the same path.
        const std::string saved = content(path());

        c.edit(*this);
        EXPECT_TRUE(project.isDirty()) << "the edit left the project unchanged";
        // This save passes no path, yet the comparison below reads path(), so the project has to
        // remember where the baseline went.
        save();
        EXPECT_FALSE(project.isDirty());
        // Cases marked false are still checked for the flag and the placements. Comparing inside
        // EXPECT_TRUE keeps two binary files out of the failure message, where EXPECT_NE would
        // print them.
        if (c.changesTheFile)
            EXPECT_TRUE(content(path()) != saved) << "the save did not write the edit";
        EXPECT_TRUE(fileHoldsTheScene());
    }
}

// Moving the cut plane is no edit of the project.
TEST_F(EditChangeFlag, CutPlaneMovesLeaveTheProjectUnchanged)
{
    // The save clears the flag. The cut plane calls are asserted to succeed, because a refused
    // call would leave the flag clear too and prove nothing.
    ASSERT_EQ(project.saveProject(path(), QImage(), QImage(), nullptr, nullptr), 0);
    ASSERT_TRUE(edit.addCutPlane(CPT_AXIS_Z));
    ASSERT_TRUE(edit.translateCutPlane(1, 0, 0));
    ASSERT_TRUE(edit.rotateCutPlane(0, 0, 1, 10));
    EXPECT_FALSE(project.isDirty());
}

#pragma once

#include "SupportPref.h"
#include "graph/SupportTypes.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// Rules of the support generation panel and the support edit dialog, kept
// out of the widgets so that plain tests can check them.
namespace supportRules {

using StructureParam = graph::support::SupportStructureParam;

// Raft buttons in panel order: "Model Projection", "Rectangle", "Close".
// Stored shapes 1 and 2 show their button; every other value shows "Close".
int raftButtonForShape(int shape);
int raftShapeForButton(int button);

// One entry of the profile list: a built-in solution (id ≥ 0) or a user
// profile (id −1), and the text shown.
struct ProfileItem {
    int id = -1;
    QString name;
    QString text;
};
// User profiles first, by name, marked " *"; then the printer's built-in
// solutions in catalogue order, with their translated names.
QVector<ProfileItem> profileItems(const QStringList &userNames, const QVector<QPair<int, QString>> &builtIns,
                                  QString (*translate)(const QString &));
// Index of the item with exactly this id and name, else −1.
int findProfile(const QVector<ProfileItem> &items, int id, const QString &name);

// The support preferences that apply for the current printer. A stored
// choice naming a user profile that no longer exists (its file removed
// outside the program) falls back to the printer's first built-in solution,
// so no exception reaches a slot.
SupportPref currentSupportPrefSafe();

// Bits of the picked supports' description.
enum PickFlag : unsigned {
    AnyPicked = 1,     // at least one support is picked
    TipOrRaisedBase = 2,
    BallTip = 4,
    BaseOnPlatform = 8,
};

// What the edit dialog shows in one spin box.
struct SpinFill {
    double value = 0;
    bool marked = false;  // the "<different values>" marker is in the suffix
};

// The edit dialog's fields in order: tip diameter, tip angle, pillar
// diameter, base diameter, base height, ball diameter.
enum EditField { TipSize, TipAngle, PostSize, BaseSize, BaseHeight, BallSize, EditFieldCount };

struct EditDlgFill {
    SpinFill fields[EditFieldCount];
    int ballState = 1;         // Qt::CheckState: 0 unticked, 1 partly, 2 ticked
    bool othersEnabled = true;  // every control but the pillar diameter
};

// Fills the dialog from the picked supports' common values (below zero:
// they differ) and the fallback profile.
EditDlgFill editDlgFill(const StructureParam &common, unsigned flags, const SupportPref &fallback);
// The record OK sends: −1 keeps each support's own value where a field is
// still marked; tip kind 1 ticked, 2 unticked, 0 partly ticked.
StructureParam editDlgResult(const double values[EditFieldCount], const bool marked[EditFieldCount],
                             int ballState);
// Minimum content width by font-size level.
int editDlgMinWidth(int level);

}  // namespace supportRules

#pragma once

// The operand and result steps that construct no new points, so exact
// predicates on doubles serve them: preparing an operand soup as a clean
// closed surface, checking it for self-intersections, and tidying a result
// after its points were rounded to floats. Kept apart from the exact
// corefinement so that the two compile side by side.

#include <string>
#include <vector>

#include "SolidBoolean.h"

namespace zurovavazid {

// The processors this process may run on.
unsigned processorsAvailable();

// Moves every point of `second` that lies within `tolerance` mm of a point of
// `first` onto that point.
void snapToFirst(const TriangleSoup& first, TriangleSoup& second, double tolerance);

// Welds equal points, leaves out faces that name a point twice or have no
// area, orients the faces consistently and outward, and checks that they
// form a closed manifold surface. `out` holds only the points its faces use.
// An operand without faces (points alone, or nothing) gives an empty `out`
// and true. `channel` names the operand in `error`. Whether the surface
// intersects itself is the separate question below.
bool prepareOperand(const TriangleSoup& soup, int channel, TriangleSoup& out, std::string& error);

// Whether some point of the soup is met by so many faces that a box search
// pairing all of them with each other would cost more than the faces in all
// (the square of its faces is more than all faces).
bool hasCrowdedPoint(const TriangleSoup& soup);

// Whether two faces of a prepared operand meet other than in the points and
// edges they share, or a face has no area; with exact predicates. The faces
// round a crowded point are settled by their fan where it is simple. The
// search is shared among the processors the process may run on but
// `keepFree` of them (one thread at least), which other work meanwhile
// keeps busy; the answer does not depend on their number.
bool intersectsItself(const TriangleSoup& soup, unsigned keepFree = 0);

// The same question for the faces of `soup` whose triangles meet the box
// round the points of `other` (each against every face of `soup`): the
// faces a corefinement with `other` can cut. True implies
// intersectsItself(soup).
bool intersectsItselfNear(const TriangleSoup& soup, const TriangleSoup& other, unsigned keepFree = 0);

// Rounding an exact result to floats can fold slivers (faces far thinner
// than a float step) over their neighbours, or make two faces coincide. The
// folds are found with exact predicates on the rounded points and removed by
// collapsing the short edges of the faces involved onto one of their ends,
// which moves the surface by less than `tolerance` mm. `moved` flags the
// points whose rounding changed them (a point past its end counts as
// moved): only faces with such a point can have folded. `joined` says that
// welding joined points that did not move, so that the faces must be
// checked to form a surface at all. `NotASurface`, with `mesh` unchanged,
// when they do not form a manifold surface; `StillCrossing` when faces still
// meet that no short edge can be collapsed away (a fold on a face whose
// edges are all longer than `tolerance`), with `mesh` tidied as far as it
// went: such a result crosses itself and must not be handed out.
// The searches are shared among the processors the process may run on;
// what is kept, and in what order, does not depend on how many there are.
enum class TidyOutcome { Tidied, NotASurface, StillCrossing };
TidyOutcome tidyRounded(FloatMesh& mesh, double tolerance, const std::vector<bool>& moved, bool joined);

}  // namespace zurovavazid

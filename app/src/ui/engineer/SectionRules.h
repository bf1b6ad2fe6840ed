#pragma once

// Rules of the exposure-section editor, kept apart from the dialog so they
// can be checked without a window: the section check and its messages, the
// layer-range rules of a section list, the automatic second-descent
// distance, the linked limits between the motion editors and the cycle time.
// Distances are mm, speeds mm/s, times s; layers are counted from 0.

#include <bvcommon/RefParser.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

using RefSections = std::vector<std::shared_ptr<bvslicer::ref_section_t>>;

// lastLayer of a section that runs up to the last layer of the job.
constexpr int kLayerToTheEnd = 100000;
// Acceleration time written into every motion of an edited section.
constexpr double kMotionAccDecTime = 50.0;

// The first rule a section breaks, in the order they are tried.
enum class SectionFault {
    None,
    LayerOrder,      // lastLayer before firstLayer
    Balance,         // lift distances differ from descent distances + layer height
    CycleTime,       // a layer cycle shorter than 5 s
    Overlap,         // the range shares a layer with another section
    LiftDistance,    // first lift longer than second lift
    DescentDistance, // second descent longer than first descent
    LiftSpeed,       // first lift faster than second lift
    DescentSpeed,    // second descent faster than first descent
};

// (L1d + L2d) - ((D1d + D2d) + layerHeight), summed in this order.
double liftBalance(const bvslicer::ref_dlp_section_t &section);
// A balance of 0 to 0.001 mm passes. Sums of distances that balance exactly
// in decimal can come out a few 1e-15 below zero in doubles, so a margin far
// below the editors' 0.001 mm resolution is allowed on both ends.
bool balanceAccepted(double balance);

// One layer's cycle in s: the four waits and projection, then each motion's
// distance over its speed. Acceleration times do not enter it.
double cycleTime(const bvslicer::ref_dlp_section_t &section);
// Accepted when the cycle, truncated to whole seconds, is more than 4 s
// (so at least 5 s); a cycle that is not a number is refused.
bool cycleTimeAccepted(double seconds);

// True when [first, last] shares a layer with the section (touching ranges
// overlap).
bool rangeOverlaps(int first, int last, const bvslicer::ref_section_t &section);
// True when [first, last] overlaps a section of the list other than the one
// at skipIndex (-1: none is skipped).
bool rangeOverlapsAny(int first, int last, const RefSections &sections, int skipIndex);

// The first rule the section breaks; sections is the list it joins or, with
// skipIndex >= 0, the list in which it replaces the section at skipIndex.
SectionFault checkSection(const bvslicer::ref_dlp_section_t &section, const RefSections &sections,
                          int skipIndex);
// The message shown for a fault, in the current language; empty for None.
QString sectionFaultText(SectionFault fault, const bvslicer::ref_dlp_section_t &section);

// Every section starts on the layer after the previous one ends (an empty
// list and a single section pass).
bool sectionsContinuous(const RefSections &sections);
// An empty list, or a first section starting at layer 0.
bool firstLayerValid(const RefSections &sections);
// Sorts by firstLayer, ascending; sections with equal firstLayer keep their
// order.
void sortSections(RefSections &sections);

// The second-descent distance that balances the other three distances and
// the layer thickness.
double autoSecondDescentDistance(double firstLiftDist, double secondLiftDist,
                                 double firstDescentDist, double thickness);

// Linked limits: each gives the range of one motion editor from the value of
// its partner, keeping lifts rising and descents falling.
struct EditorRange {
    double min;
    double max;
};
EditorRange firstLiftDistanceRange(double secondLiftDist);
EditorRange secondLiftDistanceRange(double firstLiftDist);
EditorRange firstDescentDistanceRange(double secondDescentDist);
// Maximum only: the second descent keeps its own minimum.
double secondDescentDistanceMax(double firstDescentDist);
EditorRange firstLiftSpeedRange(double secondLiftSpeed);
EditorRange secondLiftSpeedRange(double firstLiftSpeed);
EditorRange firstDescentSpeedRange(double secondDescentSpeed);
EditorRange secondDescentSpeedRange(double firstDescentSpeed);

// The layer thicknesses offered, as shown before "mm" (thickest first).
const QStringList &layerThicknessTexts();
// Index in layerThicknessTexts() of a layer height given exactly; -1 when
// it is none of them.
int layerThicknessIndex(double layerHeight);
// A text with every "mm" removed, as a number; 0 when it is none.
double removeUnit(const QString &text);

// A table cell: the number in 6 significant digits directly followed by the
// unit.
QString cellNumber(double value, const QString &unit);

// Which section pair a pressed table row belongs to: twice the section's
// index for rows below the three header rows, -1 for a header row or no row.
int pressedPair(int row);

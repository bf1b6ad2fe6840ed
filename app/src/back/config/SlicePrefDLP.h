#pragma once

#include <QString>

// Raft mode of a slicing record: 0, 1 or 2.
using SvgRaftMode = int;

// Slicing preferences of one layer thickness. A slicing solution is an
// ordered list of these, one per layer thickness. Lengths in mm, times in s.
struct SlicePrefDLP {
    float layerHeight = 0.05f;
    float baseTime = 2.0f;
    float attachTime = 10.0f;
    float gradualTimeLayer = 8.0f;   // a whole number of transition layers
    float lightIntensity = 1.0f;
    float xAdjust = 100.0f;          // percent, 100 = no scaling
    float yAdjust = 100.0f;
    float innerOfs = 0.0f;
    float outerOfs = 0.0f;
    float fillDensity = 1.0f;
    float shellThickness = 2.0f;
    float fillThickness = 1.0f;
    bool hollowTouchPlat = false;
    SvgRaftMode raftMode = 0;
    bool raftSquared = true;
    float raftThickness = 0.2f;
    float raftMargin = 5.0f;
    float supportSpace = 0.0f;
    bool raftName = true;
    bool baseInfillEnable = false;
    float baseInfillDensity = 0.6f;
    float baseInfillThickness = 1.5f;
    float baseInfillHeight = 1.0f;

    // The 23 values in field order separated by single blanks.
    QString toString() const;
    // Reads 19 or more values (23 also reads the bottom-infill fields).
    // False on the first value that does not convert, a raft mode outside
    // 0..2 or fewer than 19 values; fields read before the failure keep
    // their new values.
    bool fromString(const QString& text);

    // Conversions of one text; each throws std::invalid_argument on failure.
    static void strToFloat(const QString& text, float& value);
    static void strToInt(const QString& text, int& value);
    static void strToBool(const QString& text, bool& value);
    static void strToRaftMode(const QString& text, SvgRaftMode& value);
};

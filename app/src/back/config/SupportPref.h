#pragma once

#include <QString>

// Parameters of one support profile. Lengths in mm, angles in degrees.
struct SupportPref {
    double overhagThresh = 40;
    double space = 2.5;
    double raiseHeight = 2.0;
    bool linkPosts = false;
    bool yConnection = true;
    bool exteriorSupport = true;
    double tipSize = 0.5;
    double tipAngle = 45;
    double postSize = 0.8;
    double baseSize = 1.0;
    double baseHeight = 1.0;
    bool tipBall = true;
    double tipBallSize = 0.55;
    bool bottomSupport = false;
    double bottomThickness = 0.8;
    int raftType = 1;          // 0 none, 1 model projection, 2 rectangle
    double raftOffset = 2.0;
    double raftHeight = 0.2;

    // Compares the first fifteen fields exactly; the raft fields are not
    // part of a profile's identity.
    bool operator!=(const SupportPref& other) const;
    bool operator==(const SupportPref& other) const { return !(*this != other); }

    QString toString() const;
    // Exactly 15 or 18 values; otherwise false with the record unchanged.
    bool fromString(const QString& text);

    // Conversions of one text; each throws std::invalid_argument on failure.
    static void strToDouble(const QString& text, double& value);
    static void strToInt(const QString& text, int& value);
    static void strToBool(const QString& text, bool& value);
};

/*
 * Checks the text form of the slice and support records, and the support preset built from density
 * and strength tables. toString() writes the fields as numbers separated by spaces, fromString()
 * reads them back by position, and the number of values decides which fields are read. The tests
 * cut or edit a valid text to reach each case. A wrong count leaves the record as it was, while a
 * bad value in a slice text leaves the fields before it already changed.
 */
#include "SlicePrefDLP.h"
#include "SupportPref.h"
#include "SupportSlnAid.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// There are 23 values. Counted from 0, index 0 is the layer height and index 13 the raft mode; the
// tests below edit by these positions, so a field inserted in between would shift them.
const char* const kSliceDefaults = "0.05 2 10 8 1 100 100 0 0 1 2 1 0 0 1 0.2 5 0 1 0 0.6 1.5 1";

// mid() stops at the end of the list, so an n above the number of values returns the whole text.
QString firstValues(const QString& text, int n) { return text.split(' ').mid(0, n).join(' '); }

} // namespace

TEST(SlicePrefText, DefaultsAndRoundTrip)
{
    EXPECT_EQ(SlicePrefDLP().toString(), kSliceDefaults);

    SlicePrefDLP p;
    p.layerHeight = 0.1f;
    // A negative value checks that the sign survives the text form.
    p.innerOfs = -0.025f;
    p.raftMode = 2;
    p.hollowTouchPlat = true;
    p.baseInfillEnable = true;
    p.baseInfillHeight = 2.5f;
    SlicePrefDLP back;
    ASSERT_TRUE(back.fromString(p.toString()));
    // Comparing the two texts covers every field that toString() writes, including those not
    // checked one by one below.
    EXPECT_EQ(back.toString(), p.toString());
    EXPECT_FLOAT_EQ(back.innerOfs, -0.025f);
    EXPECT_EQ(back.raftMode, 2);
    EXPECT_TRUE(back.baseInfillEnable);
}

TEST(SlicePrefText, ValueCounts)
{
    SlicePrefDLP changed;
    changed.layerHeight = 0.1f;
    changed.raftName = false;
    changed.baseInfillEnable = true;
    changed.baseInfillDensity = 0.3f;
    const QString text = changed.toString();

    // 19 values: fields 20..23 keep what the record held.
    SlicePrefDLP a;
    // 0.9 differs from the 0.3 in the text, so finding it afterwards shows that the field was not
    // read.
    a.baseInfillDensity = 0.9f;
    ASSERT_TRUE(a.fromString(firstValues(text, 19)));
    EXPECT_FLOAT_EQ(a.layerHeight, 0.1f);
    EXPECT_FALSE(a.raftName);
    // The text was written with this flag on, but the flag lies beyond the first 19 values.
    EXPECT_FALSE(a.baseInfillEnable);
    EXPECT_FLOAT_EQ(a.baseInfillDensity, 0.9f);

    // 21 values: only fields 1..19 are read.
    SlicePrefDLP b;
    ASSERT_TRUE(b.fromString(firstValues(text, 21)));
    EXPECT_FLOAT_EQ(b.layerHeight, 0.1f);
    EXPECT_FALSE(b.baseInfillEnable);

    // 18 values are too few; the record is untouched.
    SlicePrefDLP c;
    EXPECT_FALSE(c.fromString(firstValues(text, 18)));
    EXPECT_EQ(c.toString(), kSliceDefaults);
}

TEST(SlicePrefText, RefusedTexts)
{
    QStringList values = QString(kSliceDefaults).split(' ');
    struct Case {
        const char* what;
        int index;
        const char* value;
    } cases[] = {
        {"raft mode 3", 13, "3"},
        {"raft mode -1", 13, "-1"},
        {"word for a number", 1, "abc"},
        {"fraction for a flag", 12, "0.5"},
    };
    for (const Case& c : cases) {
        QStringList v = values;
        // One value of an otherwise valid text is swapped, so a refusal can only come from that
        // value.
        v[c.index] = c.value;
        SlicePrefDLP p;
        EXPECT_FALSE(p.fromString(v.join(' '))) << c.what;
    }
    SlicePrefDLP p;
    QString doubled = kSliceDefaults;
    // Split at single spaces, the text now holds an empty item between the first two values.
    doubled.replace(QString("0.05 2"), QString("0.05  2"));
    EXPECT_FALSE(p.fromString(doubled));

    // Fields read before the failure keep their new values.
    QStringList v = values;
    v[0] = "0.3";
    v[13] = "7";
    SlicePrefDLP partial;
    // The layer height at index 0 is stored before the raft mode at index 13 is refused. A caller
    // that needs the old record after a failure has to read into a copy.
    EXPECT_FALSE(partial.fromString(v.join(' ')));
    EXPECT_FLOAT_EQ(partial.layerHeight, 0.3f);
}

TEST(SupportPrefText, DefaultsCountsAndComparison)
{
    SupportPref d;
    // 18 values: 15 profile fields, then raft type 1, raft offset 2 and raft height 0.2.
    EXPECT_EQ(d.toString(), "40 2.5 2 0 1 1 0.5 45 0.8 1 1 1 0.55 0 0.8 1 2 0.2");

    SupportPref p;
    p.tipSize = 0.65;
    p.linkPosts = true;
    p.raftType = 2;
    p.raftHeight = 0.5;
    SupportPref back;
    ASSERT_TRUE(back.fromString(p.toString()));
    // The comparison leaves out the raft fields, so they are checked separately below.
    EXPECT_FALSE(back != p);
    EXPECT_EQ(back.raftType, 2);
    EXPECT_DOUBLE_EQ(back.raftHeight, 0.5);

    // 15 values read the profile fields only.
    SupportPref fifteen;
    ASSERT_TRUE(fifteen.fromString(firstValues(p.toString(), 15)));
    EXPECT_DOUBLE_EQ(fifteen.tipSize, 0.65);
    // The full text carries raft type 2; 1 is the default that the short text leaves in place.
    EXPECT_EQ(fifteen.raftType, 1);

    // Only 15 and 18 values are accepted. The added " 1" makes 19 available, which tests one value
    // too many.
    for (int n : {14, 16, 17, 19}) {
        SupportPref r;
        r.space = 9;
        QString text = p.toString() + " 1";
        EXPECT_FALSE(r.fromString(firstValues(text, n))) << n;
        EXPECT_DOUBLE_EQ(r.space, 9) << n;
    }

    // The raft fields are not part of the comparison.
    SupportPref raft;
    raft.raftType = 0;
    raft.raftOffset = 7;
    raft.raftHeight = 3;
    EXPECT_FALSE(raft != SupportPref());
    SupportPref other;
    other.bottomThickness = 0.81;
    EXPECT_TRUE(other != SupportPref());
}

TEST(SupportNormalPreset, DensityAndStrengthTables)
{
    // The last four values choose the raft type, the density entry, the strength entry and the
    // raise height.
    CfgSupportDLPSln choice{0, "", 2, 2, 1, 1.5f};
    const SupportPref p = SupportSlnAid::normalSln(choice);
    EXPECT_EQ(p.overhagThresh, 40);
    EXPECT_EQ(p.raftType, 2);
    EXPECT_EQ(p.raiseHeight, 1.5);
    // The expected value goes through float because 1.8f widened to double is not equal to 1.8.
    // Values such as 1.5 are exact in both types and need no cast.
    EXPECT_EQ(p.space, double(1.8f));
    EXPECT_EQ(p.tipSize, double(0.6f));
    EXPECT_EQ(p.postSize, 1.0);
    EXPECT_EQ(p.baseSize, 1.5);
    EXPECT_EQ(p.tipBallSize, double(0.7f));
    EXPECT_TRUE(p.linkPosts);
    EXPECT_TRUE(p.yConnection);
    EXPECT_EQ(p.raftOffset, 2.0);
    EXPECT_EQ(p.raftHeight, 0.5);
    EXPECT_EQ(p.bottomThickness, double(0.8f));

    const SupportPref strong = SupportSlnAid::normalSln({0, "", 1, 0, 2, 2.0f});
    EXPECT_EQ(strong.space, 3.5);
    EXPECT_EQ(strong.postSize, double(1.2f));
    EXPECT_FALSE(strong.yConnection);

    // Indices outside the tables keep the record's sizes.
    const SupportPref odd = SupportSlnAid::normalSln({0, "", 0, 3, -1, 0.0f});
    const SupportPref d;
    EXPECT_EQ(odd.space, 2.5);
    EXPECT_EQ(odd.tipSize, d.tipSize);
    EXPECT_EQ(odd.postSize, d.postSize);
    EXPECT_EQ(odd.baseSize, d.baseSize);
    EXPECT_EQ(odd.raftType, 0);
    EXPECT_EQ(odd.raiseHeight, 0.0);
}

// Thickness labels of the older dialog and the material-name rules of both
// dialogs.
#include "EngineerTexts.h"
#include "MaterialNames.h"
#include "ThicknessLabels.h"

#include "support/SectionFixtures.h"

#include <gtest/gtest.h>

namespace Labels = ThicknessLabels;

// Pins how thickness labels such as 50um-1 are ordered, checked and numbered on import, and which
// material names are refused or renamed. The star is a display mark on labels: sortedDisplay
// appends it to numbered ones, stripStar removes it and isValid rejects it. Existing names are
// passed into each call as a list, so the tests share no fixture and need no order.
TEST(ThicknessLabels, ListOrderIsByThicknessThenCount)
{
    EXPECT_EQ(Labels::sortedDisplay({"100um", "25um", "50um-2", "50um", "50um-1"}),
              (QStringList{"25um", "50um", "50um-1*", "50um-2*", "100um"}));
    // Counts compare as numbers; as text, 50um-10 would come before 50um-9.
    EXPECT_EQ(Labels::sortedDisplay({"50um-10", "50um-9"}), (QStringList{"50um-9*", "50um-10*"}));
    EXPECT_EQ(Labels::stripStar("50um-1*"), QStringLiteral("50um-1"));
    EXPECT_DOUBLE_EQ(Labels::micrometres("75um-3*"), 75.0);
}

TEST(ThicknessLabels, OnlyWellFormedPositiveThicknessesAreLabels)
{
    for (const char *good : {"50um", "25um-1", "200um-12"})
        EXPECT_TRUE(Labels::isValid(QString::fromLatin1(good))) << good;
    // A plain floating-point parse would take 5e1 as 50 and skip the leading space, so these two
    // entries hold the check to bare digits.
    for (const char *bad : {"", "0um", "0um-1", "um", "50", "50mm", "-50um", "50um-", "50um-x", "50um-1*", "../50um",
                            "5e1um", " 50um"})
        EXPECT_FALSE(Labels::isValid(QString::fromLatin1(bad))) << bad;
}

TEST(ThicknessLabels, ImportedSetsAreNumberedOnWithoutReplacingOne)
{
    // An incoming count is dropped before numbering: 50um-1 beside 50um and 50um-1 becomes 50um-2,
    // not 50um-1-1.
    const struct {
        QStringList existing;
        const char *incoming;
        const char *result;
    } cases[] = {
        {{}, "50um", "50um"},
        {{"25um"}, "50um", "50um"},
        {{"50um"}, "50um", "50um-1"},
        {{"50um", "50um-1"}, "50um", "50um-2"},
        {{"50um", "50um-1", "100um"}, "100um", "100um-1"},
        // A gap left by a removal: the next set must not land on 50um-1.
        {{"50um-1"}, "50um", "50um-2"},
        {{"50um", "50um-1"}, "50um-1", "50um-2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Labels::importLabel(c.existing, QString::fromLatin1(c.incoming)), QString::fromLatin1(c.result))
            << c.incoming << " beside " << c.existing.join(',').toStdString();
}

TEST(MaterialNames, TypedNamesAreRefusedInOrder)
{
    using namespace EngineerText;
    const QStringList listed{"PLA", "Resin*"};
    // A refusal of -1 means the name is accepted. Resin counts as a duplicate because the listed
    // Resin* is compared without its star.
    const struct {
        QString name;
        TextId refusal;
    } cases[] = {
        {"Tough*", kNameEndsWithStar}, {"PLA", kDuplicateMaterialName}, {"Resin", kDuplicateMaterialName},
        {"", kInvalidMaterialName},    {"a/b", kInvalidMaterialName},   {"..", kInvalidMaterialName},
        {"x\\y", kInvalidMaterialName}, {QStringLiteral("t\tab"), kInvalidMaterialName},
        {"Resin-2", -1},               {QString::fromUtf8("Grau Ä"), -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaterialNames::refusal(c.name, listed), c.refusal) << c.name.toStdString();
    EXPECT_FALSE(MaterialNames::existMaterialName("PLA", {}));
    // Matching is case-sensitive, so pla may stand beside PLA.
    EXPECT_FALSE(MaterialNames::existMaterialName("pla", listed));
}

TEST(MaterialNames, ImportedNamesAreMadeUnique)
{
    EXPECT_EQ(MaterialNames::renameMaterialName("PLA", {}), QStringLiteral("PLA"));
    EXPECT_EQ(MaterialNames::renameMaterialName("PLA", {"PLA"}), QStringLiteral("PLA-1"));
    EXPECT_EQ(MaterialNames::renameMaterialName("PLA", {"PLA", "PLA-1"}), QStringLiteral("PLA-2"));
    // The listed star is ignored here too: PLA* occupies PLA, which pushes the import to PLA-1.
    EXPECT_EQ(MaterialNames::renameMaterialName("PLA", {"PLA*"}), QStringLiteral("PLA-1"));
    // A name with "*" is compared unchanged, so never found.
    EXPECT_EQ(MaterialNames::renameMaterialName("PLA*", {"PLA"}), QStringLiteral("PLA*"));
    // Package names may end in a star, unlike typed names, but may not climb out of a directory.
    EXPECT_FALSE(MaterialNames::usablePackageName("../up"));
    EXPECT_TRUE(MaterialNames::usablePackageName("PLA-1*"));
}

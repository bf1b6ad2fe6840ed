/*
 * Names the text ids that the dialog code passes to TextMgr::text(), so callers ask for a caption
 * by name. Some serve as whole captions, such as the phase names in the motion drawing, while
 * others are fragments that SectionRules.cpp joins into one message. Each value selects a table
 * row, so a constant can be renamed freely, but its number has to stay in step with the table.
 */
#pragma once

#include "TextId.h"

// Rows of the text table used by the engineer-mode editor.
namespace EngineerText {
constexpr TextId kError = 12;
constexpr TextId kEngineerMode = 280;
constexpr TextId kLayerThicknessShort = 147;
constexpr TextId kPrintingSpeedMode = 168;
constexpr TextId kMaterialName = 334;
constexpr TextId kResolutionRatio = 335;
constexpr TextId kBuildVolume = 336;
constexpr TextId kAdd = 337;
constexpr TextId kModify = 338;
constexpr TextId kRemove = 339;
constexpr TextId kSave = 340;
constexpr TextId kImport = 341;
constexpr TextId kExport = 342;
constexpr TextId kDimensionalCalibration = 343;
constexpr TextId kImageCompensation = 344;
constexpr TextId kZAxisCompensation = 345;
constexpr TextId kContourCompensation = 346;
constexpr TextId kXCalibration = 347;
constexpr TextId kYCalibration = 348;
constexpr TextId kAntiAliasing = 349;
constexpr TextId kStartLayer = 350;
constexpr TextId kEndLayer = 351;          // "End Layer " with its trailing blank
constexpr TextId kSlicingThickness = 352;
constexpr TextId kWaitBeforeLift = 353;
constexpr TextId kWaitAfterLift = 354;
constexpr TextId kWaitAfterDescent = 355;
// Appended straight to a motion name such as kFirstLift; the code puts no blank between the two.
constexpr TextId kDistance = 356;
constexpr TextId kSpeed = 357;
constexpr TextId kFirstLift = 358;
constexpr TextId kSecondLift = 359;
constexpr TextId kFirstDescent = 360;
constexpr TextId kSecondDescent = 361;
constexpr TextId kProjection = 362;
constexpr TextId kTime = 363;
constexpr TextId kStrength = 364;
constexpr TextId kLayerThickness = 365;
constexpr TextId kRepeatingLayers = 366;
constexpr TextId kNonsequentialLayers = 367;
constexpr TextId kInvalidStartLayer = 374;
// First half of the balance message; kLayerThickness follows it after " + ".
constexpr TextId kDistancesNotEqual = 378;
constexpr TextId kConfirmModification = 379;
constexpr TextId kConfirmModificationText = 380;
constexpr TextId kAutoInfill = 382;
constexpr TextId kAutoInfillHint = 383;
constexpr TextId kNotSavedQuit = 384;
constexpr TextId kToTheEnd = 390;
constexpr TextId kCycleTimeTooShort = 393;
constexpr TextId kPrinterName = 413;
} // namespace EngineerText

// What the options page's tests share: profiles at the edges of what the page shows, and
// the persisted fields in which two profiles differ.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/profiles/VorpexProfile.h"

namespace optionstest {

using foundation::TVorpexProfile;

// The names and texts of the persisted properties that differ ("Name: a != b").
inline std::vector<std::string> Differences(const TVorpexProfile& a, const TVorpexProfile& b) {
  std::vector<std::string> out;
  // Only properties in this table are compared, in its order, so a field missing from it can
  // differ without showing up here.
  for (const auto& property : foundation::ProfileProperties()) {
    // Both values go through the same text conversion before they are compared, so two values that
    // give the same text count as equal.
    const std::string x = foundation::PropertyToText(property.Shape, property.Get(a));
    const std::string y = foundation::PropertyToText(property.Shape, property.Get(b));
    if (x != y) out.push_back(std::string(property.Name) + ": " + x + " != " + y);
  }
  return out;
}

// Edit changes a profile the caller supplies and touches only the fields it names; the rest keep
// the caller's values, so the outcome depends on the starting profile.
struct TEdgeProfile {
  const char* Name;
  std::function<void(TVorpexProfile&)> Edit;
};

// Each unit, mode, format with its depths, quality and size, rotation, flip, effect, PDF
// size, action and destination kind at least once.
inline std::vector<TEdgeProfile> EdgeProfiles() {
  using namespace foundation;
  // The lambdas capture nothing, so an entry can be copied and used after the list is gone.
  return {
      {"pixels fit jpeg ycbcr", [](TVorpexProfile& p) {
         // Unit and mode are not set here, so the pixels and the fit of the label come from the
         // starting profile.
         p.Width = 1920; p.Height = 1080; p.Format = FM_Jpeg; p.PixelFormat = PF_YCbCr; p.Quality = 1;
       }},
      {"percent stretch png 8-bit", [](TVorpexProfile& p) {
         p.ResUnit = RU_Percent; p.Width = 50; p.Height = 75; p.Mode = RM_Stretch; p.Format = FM_Png;
         p.PixelFormat = PF_8bit; p.OptiPng = true; p.OptiPngLevel = 7;
       }},
      {"inches center bitmap 1-bit", [](TVorpexProfile& p) {
         // Sizes in inches are hundredths: 1042 by 521 means 10.42 by 5.21 inches.
         p.ResUnit = RU_Inch; p.Width = 1042; p.Height = 521; p.Mode = RM_Center; p.PadColor = 0x00FF0000;
         p.Format = FM_Bitmap; p.PixelFormat = PF_1bit; p.ChangeDpi = true; p.Dpi = 300;
       }},
      {"centimetres crop tiff cielab", [](TVorpexProfile& p) {
         // Hundredths again: 15.50 cm wide and 0.01 cm high, the smallest step above zero.
         p.ResUnit = RU_Centimeter; p.Width = 1550; p.Height = 1; p.Mode = RM_Crop; p.ReduceBeforeCrop = true;
         p.Format = FM_Tiff; p.PixelFormat = PF_CIELAB;
       }},
      {"target size webp", [](TVorpexProfile& p) {
         // With QT_Size, Quality holds a target size instead of a percentage, which is why it can
         // be 9999. The height of 0 stands beside a width that is set.
         p.Width = 9999; p.Height = 0; p.Format = FM_WebP; p.QualityType = QT_Size; p.Quality = 9999;
         p.KeepQuality = true;
       }},
      {"size without keeping quality", [](TVorpexProfile& p) {
         // KeepQuality is cleared explicitly, so the entry holds even if the starting profile has
         // it on.
         p.Width = 800; p.Height = 600; p.QualityType = QT_Size; p.Quality = 1; p.KeepQuality = false;
       }},
      {"rotations and flips", [](TVorpexProfile& p) {
         p.Width = 640; p.Height = 480; p.RotateAngle = -90; p.FlipImage = Flip_Both; p.Format = FM_Gif;
       }},
      {"custom angle, one flip", [](TVorpexProfile& p) {
         p.Width = 640; p.Height = 480; p.RotateAngle = -180; p.FlipImage = Flip_Vertical; p.Format = FM_Photoshop;
       }},
      {"effects", [](TVorpexProfile& p) {
         // Brightness and contrast have opposite signs, so mixing up the two fields would show as
         // a difference.
         p.Width = 100; p.Height = 100; p.InvertColors = true; p.Sepia = true; p.AddBorder = true;
         p.AutoEnhance = true; p.Brightness = -100; p.Contrast = 100; p.UseWatermark = true; p.FixGamma = true;
         p.RotateAngle = 45; p.FlipImage = Flip_Horizontal; p.Format = FM_Pcx;
       }},
      {"grayscale, metadata off", [](TVorpexProfile& p) {
         p.Width = 100; p.Height = 100; p.Grayscale = true; p.CopyExif = false; p.CopyXmp = false; p.CopyIptc = false;
         p.CopyIcc = false; p.KeepFileDate = true; p.SendByEmail = true; p.AdjustPortrait = true;
         p.Policy = RP_OnlyReduce; p.OverwriteBehavior = OW_Rename; p.Scaler = FI_FastLinear; p.Format = FM_Targa;
       }},
      {"pdf letter", [](TVorpexProfile& p) {
         // Page sizes are in points, 72 to the inch: 612 / 72 = 8.5 and 792 / 72 = 11 inches, US
         // Letter.
         p.Width = 1000; p.Height = 1000; p.Action = AC_Pdf; p.Format = FM_Pdf; p.PdfPageWidth = 612;
         p.PdfPageHeight = 792; p.Destination = "/tmp/out/album.pdf";
       }},
      {"pdf custom page", [](TVorpexProfile& p) {
         // Unlike the letter entry, this one leaves Format alone, so only the action and the
         // upper-case extension point to a PDF.
         p.Width = 1000; p.Height = 1000; p.Action = AC_Pdf; p.PdfPageWidth = 500; p.PdfPageHeight = 700;
         p.Destination = "/tmp/out/album.PDF";
       }},
      {"zip to a named archive", [](TVorpexProfile& p) {
         // The destination is a file, not a folder, and the mask contains an equals sign, the
         // character that separates key and value in INI text.
         p.Width = 300; p.Height = 200; p.Action = AC_Zip; p.Destination = "/tmp/out/photos.zip";
         p.FilenameMask = "%F_%N=1";
       }},
      {"move to the desktop", [](TVorpexProfile& p) {
         // The destination is a marker instead of a path, and the mask holds a single backslash
         // once C++ has read the escape.
         p.Width = 300; p.Height = 200; p.Action = AC_Move; p.Destination = "<desktop>"; p.FilenameMask = "web\\%F";
         p.Policy = RP_OnlyEnlarge; p.OverwriteBehavior = OW_Skip;
       }},
      {"resize originals", [](TVorpexProfile& p) {
         p.Width = 300; p.Height = 200; p.Action = AC_Original; p.FilenameMask = "%F"; p.Scaler = FI_Cubic;
       }},
      {"copies into a folder", [](TVorpexProfile& p) {
         // Action is left to the starting profile. PF_Grayscale is a pixel format, separate from
         // the Grayscale effect flag set in an earlier entry.
         p.Width = 300; p.Height = 200; p.Destination = "/tmp/out"; p.FilenameMask = "%F-small";
         p.Format = FM_Jpeg; p.PixelFormat = PF_Grayscale;
       }},
      {"jpeg 2000", [](TVorpexProfile& p) {
         p.Width = 300; p.Height = 200; p.Format = FM_Jpeg2000; p.FilenameMask = "%F";
       }},
  };
}

}  // namespace optionstest

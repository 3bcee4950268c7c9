// Justified collage layout: images keep their aspect ratio, every image of a row (column) has
// the row's height (column's width), and each row (column) fills the layout's width (height).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace collage {

enum class TCollageDirection : uint8_t { cdHorizontal, cdVertical };
using enum TCollageDirection;

struct TCollageSettings {
  int32_t Columns = 0;      // grid: images per row (horizontal), number of columns (vertical)
  int32_t Rows = 0;         // grid: number of rows (horizontal), images per column (vertical)
  int32_t Border = -1;      // outer border; negative: the same as Margins
  int32_t Margins = 1;      // gap between neighbouring images and between lines
  int32_t LineSize = 140;   // target row height (column width) of the free flow
  int32_t MaxLineSize = 0;  // kept for the settings' sake: changes no placed size
  bool MaxLineSizePercent = false;
  bool FixedSize = false;     // changes no placed size either
  bool HideLastLine = false;  // nor this
  bool FirstFullSize = false;  // the first image gets a line of its own
  TCollageDirection Direction = cdHorizontal;
};

struct TCollageImage {
  int32_t Idx = 0;  // the caller's index of the image
  std::string ImageFile;
  int32_t Width = 0, Height = 0;        // the image's own size, 0 when unknown
  int32_t NewWidth = 0, NewHeight = 0;  // the placed size
  double AspectRatio = 0;
};

struct TCurrentLine {
  int32_t Width = 0, Height = 0;
  double AspectRatio = 0;  // the sum of the ratios of the line's images
  std::vector<TCollageImage*> Images;
};

// The handler fills in the image's size.
using TCollageGetFileInfoEvent = std::function<void(const TCollageImage& Img, int32_t& Width, int32_t& Height)>;
// The image is drawn with its top-left corner at (x, y), NewWidth x NewHeight pixels.
using TCollagePaintEvent = std::function<void(const TCollageImage& Img, int32_t x, int32_t y)>;

// Round half to even, the rounding of every size the layout computes.
int32_t RoundHalfEven(double value);

class TCollageLayout {
 public:
  TCollageLayout() = default;
  TCollageLayout(const TCollageLayout&) = delete;
  TCollageLayout& operator=(const TCollageLayout&) = delete;

  // The layout's width and height: the given one is set by the caller, the other is a result.
  int32_t Width() const { return FLayoutWidth; }
  void SetWidth(int32_t v) { FLayoutWidth = v; }
  int32_t Height() const { return FLayoutHeight; }
  void SetHeight(int32_t v) { FLayoutHeight = v; }
  TCollageSettings& Settings() { return FSettings; }
  const TCollageSettings& Settings() const { return FSettings; }
  std::vector<std::string>& ImageFiles() { return FImageFiles; }
  std::vector<std::unique_ptr<TCollageImage>>& Images() { return FImages; }
  void SetImages(std::vector<std::unique_ptr<TCollageImage>> images) { FImages = std::move(images); }
  // The shape of the last layout: lines and images per line, -1 when the lines differ.
  int32_t Columns() const { return FColumns; }
  int32_t Rows() const { return FRows; }

  TCollageGetFileInfoEvent OnGetFileInfo;  // needed when the images come from ImageFiles
  TCollagePaintEvent OnPaint;

  // Lays the images out and paints them, line by line in list order.
  void BuildLayout();
  // Lays the images out without painting; returns the width and height of the layout.
  void CalcLayoutDimensions(int32_t& Width, int32_t& Height);
  // Width / Height (horizontal) or Height / Width (vertical) when both are known.
  void CalcAspectRatio(TCollageImage& Img) const;
  // Images is filled already: no file information is asked for.
  void SetFileInfoLoaded() { FFileInfosLoaded = true; }

 private:
  bool Horizontal() const { return FSettings.Direction == cdHorizontal; }
  void InitLayout(bool draw);
  void LoadFileInfos();
  void DoLayout();
  void ClearLine();
  void AppendToLine(TCollageImage& img);
  // The free flow's test: the line would become lower (narrower) than LineSize with img.
  bool LineTooSmallWith(const TCollageImage& img) const;
  // Rows and columns are one routine each with the axes exchanged.
  void PrepareRow() { PrepareLine(); }
  void FlushRow(bool lastLine) { FlushLine(lastLine); }
  void PrepareColumn() { PrepareLine(); }
  void FlushColumn(bool lastLine) { FlushLine(lastLine); }
  void PrepareLine();
  void FlushLine(bool lastLine);
  void Flush(bool lastLine) { Horizontal() ? FlushRow(lastLine) : FlushColumn(lastLine); }

  int32_t FLayoutWidth = 0, FLayoutHeight = 0;
  TCurrentLine FCurrentLine;
  int32_t FBorder = 0, FMaxLineSize = 0, FOffsetX = 0, FOffsetY = 0;
  TCollageSettings FSettings;
  std::vector<std::string> FImageFiles;
  std::vector<std::unique_ptr<TCollageImage>> FImages;
  bool FFileInfosLoaded = false, FDraw = false;
  int32_t FRows = 0, FColumns = 0;
};

}  // namespace collage

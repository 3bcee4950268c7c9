// The layout's arithmetic against cases worked out by hand: one justified row, rounding of
// halves to even, borders, the grid and the free flow, the first image alone, measuring then
// painting, the vertical direction as the mirror of the horizontal one, and lines of images
// whose size is unknown or extreme.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "collage/CollageLayout.h"

namespace {

using namespace collage;

struct TSize {
  int32_t w, h;
};

// One painted image: its index, position and placed size.
struct TPainted {
  int32_t idx, x, y, w, h;
  friend bool operator==(const TPainted&, const TPainted&) = default;
};

// A layout of images of the given sizes with its paint calls recorded.
struct TLayoutRun {
  TCollageLayout layout;
  std::vector<TPainted> painted;

  TLayoutRun(const std::vector<TSize>& sizes, TCollageDirection direction = cdHorizontal) {
    layout.Settings().Direction = direction;
    for (size_t i = 0; i < sizes.size(); ++i) {
      auto img = std::make_unique<TCollageImage>();
      img->Idx = int32_t(i);
      img->Width = sizes[i].w;
      img->Height = sizes[i].h;
      layout.CalcAspectRatio(*img);
      layout.Images().push_back(std::move(img));
    }
    layout.SetFileInfoLoaded();
    layout.OnPaint = [this](const TCollageImage& img, int32_t x, int32_t y) {
      painted.push_back({img.Idx, x, y, img.NewWidth, img.NewHeight});
    };
  }
  // Horizontal: the width is given; vertical: the height.
  void Build(int32_t given) {
    painted.clear();
    if (layout.Settings().Direction == cdHorizontal)
      layout.SetWidth(given);
    else
      layout.SetHeight(given);
    layout.BuildLayout();
  }
  // The number of images of each line, lines told apart by their position across.
  std::vector<int> LineLengths() const {
    std::map<int32_t, int> lines;
    for (const TPainted& p : painted) ++lines[layout.Settings().Direction == cdHorizontal ? p.y : p.x];
    std::vector<int> lengths;
    for (const auto& [at, count] : lines) lengths.push_back(count);
    return lengths;
  }
};

std::vector<TSize> Same(int n, TSize size) { return std::vector<TSize>(size_t(n), size); }

TEST(CollageLayout, RoundsHalvesToTheEvenNeighbour) {
  const std::vector<std::pair<double, int32_t>> cases = {
      {306.5, 306}, {307.5, 308}, {745.5, 746}, {4.5, 4}, {5.5, 6}, {0.5, 0}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(RoundHalfEven(value), expected) << value;
}

TEST(CollageLayout, ThreeImagesFillOneJustifiedRow) {
  TLayoutRun run({{300, 200}, {200, 200}, {150, 200}});  // ratios 1.5, 1.0 and 0.75
  run.layout.Settings().Margins = 1;                     // the border follows the margins
  run.Build(1000);
  // Available 1000 - 2 - 2 = 996; height Round(996 / 3.25) = 306; widths 459, 306, the rest 231.
  const std::vector<TPainted> expected = {{0, 1, 1, 459, 306}, {1, 461, 1, 306, 306}, {2, 768, 1, 231, 306}};
  EXPECT_EQ(run.painted, expected);
  EXPECT_EQ(run.layout.Height(), 308);
  EXPECT_EQ(run.layout.Width(), 1000);
  EXPECT_EQ(run.layout.Columns(), 3);
  EXPECT_EQ(run.layout.Rows(), 1);
}

// Rows whose height or widths fall exactly on a half: each rounds to the even neighbour, the
// last image takes the rest.
TEST(CollageLayout, RowSizesRoundHalvesToEven) {
  struct TCase {
    int32_t width, margins;
    std::vector<TSize> images;
    int32_t height;
    std::vector<int32_t> widths;
  };
  const std::vector<TCase> cases = {
      {614, 1, {{10, 10}, {10, 10}}, 306, {306, 307}},  // available 613: 306.5 -> 306
      {616, 1, {{10, 10}, {10, 10}}, 308, {308, 307}},  // available 615: 307.5 -> 308
      {6, 0, {{3, 2}, {1, 2}}, 3, {4, 2}},              // 3 x 1.5 = 4.5 -> 4
      {10, 0, {{3, 2}, {1, 2}}, 5, {8, 2}},             // 5 x 1.5 = 7.5 -> 8
  };
  for (const TCase& c : cases) {
    TLayoutRun run(c.images);
    run.layout.Settings().Border = 0;
    run.layout.Settings().Margins = c.margins;
    run.layout.Settings().Columns = int32_t(c.images.size());
    run.Build(c.width);
    ASSERT_EQ(run.painted.size(), c.widths.size()) << c.width;
    for (size_t i = 0; i < c.widths.size(); ++i) {
      EXPECT_EQ(run.painted[i].h, c.height) << c.width;
      EXPECT_EQ(run.painted[i].w, c.widths[i]) << c.width << " image " << i;
    }
    EXPECT_EQ(run.layout.Height(), c.height);
  }
}

TEST(CollageLayout, ANegativeBorderTakesTheMarginsAndZeroHasNone) {
  struct TCase {
    int32_t border, margins;
    TPainted painted;
    int32_t height;
  };
  const std::vector<TCase> cases = {
      {-1, 4, {0, 4, 4, 100, 100}, 108},
      {0, 4, {0, 0, 0, 108, 108}, 108},
      {2, 4, {0, 2, 2, 104, 104}, 108},
  };
  for (const TCase& c : cases) {
    TLayoutRun run({{50, 50}});
    run.layout.Settings().Border = c.border;
    run.layout.Settings().Margins = c.margins;
    run.Build(108);
    ASSERT_EQ(run.painted.size(), 1u);
    EXPECT_EQ(run.painted[0], c.painted) << c.border;
    EXPECT_EQ(run.layout.Height(), c.height) << c.border;
  }
}

// The grid flow in both directions: the same images turned by a quarter and laid out
// vertically give the mirrored layout.
struct TGridCase {
  int images, columns, rows;
  bool firstFull;
  std::vector<int> lines;
  int32_t reportedColumns, reportedRows;
};

const std::vector<TGridCase> kGridCases = {
    {7, 3, 0, false, {3, 3, 1}, -1, 3},
    {6, 0, 2, false, {3, 3}, 3, 2},
    {7, 0, 2, false, {7}, 7, 1},  // 7 / 2 is never a count: one row
    {6, 3, 2, false, {3, 3}, 3, 2},
    {11, 3, 4, false, {3, 3, 3, 2}, -1, 4},
    {5, 3, 2, false, {3, 2}, -1, 2},
    {3, 0, 2, true, {1, 2}, -1, 2},
    {4, 3, 0, true, {1, 3}, -1, 2},
    {3, 1, 3, false, {1, 1, 1}, 1, 3},
};

TEST(CollageLayout, GridRowsFollowColumnsAndRows) {
  for (const TGridCase& c : kGridCases) {
    TLayoutRun run(Same(c.images, {400, 300}));
    TCollageSettings& s = run.layout.Settings();
    s.Columns = c.columns;
    s.Rows = c.rows;
    s.FirstFullSize = c.firstFull;
    s.Margins = 4;
    run.Build(1000);
    EXPECT_EQ(run.LineLengths(), c.lines) << c.images << " images, " << c.columns << " x " << c.rows;
    EXPECT_EQ(run.layout.Columns(), c.reportedColumns) << c.images;
    EXPECT_EQ(run.layout.Rows(), c.reportedRows) << c.images;
    // Every row spans the layout's width, a single last image included.
    std::map<int32_t, int32_t> rightEdge;
    for (const TPainted& p : run.painted) rightEdge[p.y] = std::max(rightEdge[p.y], p.x + p.w);
    for (const auto& [y, right] : rightEdge) EXPECT_EQ(right, 1000 - 4) << "row at " << y;
  }
}

TEST(CollageLayout, TheVerticalDirectionMirrorsTheHorizontal) {
  const std::vector<TSize> mixed = {{300, 200}, {200, 200}, {150, 200}, {640, 480}, {100, 300}};
  for (const TGridCase& c : kGridCases) {
    std::vector<TSize> sizes, turned;
    for (int i = 0; i < c.images; ++i) sizes.push_back(mixed[size_t(i) % mixed.size()]);
    for (const TSize& s : sizes) turned.push_back({s.h, s.w});
    TLayoutRun rows(sizes), columns(turned, cdVertical);
    for (TLayoutRun* run : {&rows, &columns}) {
      run->layout.Settings().FirstFullSize = c.firstFull;
      run->layout.Settings().Margins = 3;
      run->layout.Settings().Border = 5;
    }
    rows.layout.Settings().Columns = c.columns;
    rows.layout.Settings().Rows = c.rows;
    // Columns count the lines of the vertical layout, rows its images per line.
    columns.layout.Settings().Columns = c.rows;
    columns.layout.Settings().Rows = c.columns;
    rows.Build(997);
    columns.Build(997);
    ASSERT_EQ(rows.painted.size(), columns.painted.size());
    for (size_t i = 0; i < rows.painted.size(); ++i) {
      const TPainted& r = rows.painted[i];
      EXPECT_EQ(columns.painted[i], (TPainted{r.idx, r.y, r.x, r.h, r.w})) << c.images << " image " << i;
    }
    EXPECT_EQ(columns.layout.Width(), rows.layout.Height());
    EXPECT_EQ(columns.layout.Height(), 997);
    EXPECT_EQ(columns.layout.Columns(), rows.layout.Rows());
    EXPECT_EQ(columns.layout.Rows(), rows.layout.Columns());
  }
}

TEST(CollageLayout, MeasuringThenPaintingGivesTheSameLayoutWithEachImageOnce) {
  TLayoutRun run({{300, 200}, {200, 300}, {640, 480}, {100, 100}, {1000, 500}});
  run.layout.Settings().Rows = 2;
  run.layout.Settings().Columns = 3;
  int32_t w = 0, h = 0;
  run.layout.SetWidth(800);
  run.layout.CalcLayoutDimensions(w, h);
  EXPECT_TRUE(run.painted.empty());
  EXPECT_EQ(w, 800);
  run.Build(800);
  EXPECT_EQ(run.layout.Height(), h);
  ASSERT_EQ(run.painted.size(), 5u);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(run.painted[size_t(i)].idx, i);
  // One height per row: 3 images, then 2.
  for (size_t i : {1, 2}) EXPECT_EQ(run.painted[i].h, run.painted[0].h);
  EXPECT_EQ(run.painted[4].h, run.painted[3].h);
  EXPECT_EQ(run.painted[3].y, run.painted[0].y + run.painted[0].h + 1);
  EXPECT_EQ(h, run.painted[3].y + run.painted[3].h + 1);
}

TEST(CollageLayout, TheFreeFlowStartsALineWhenTheNextImageWouldMakeItTooLow) {
  TLayoutRun run(Same(12, {400, 300}));
  run.layout.Settings().LineSize = 140;
  run.Build(1000);
  // Five 4:3 images: 995 / 6.667 = 149.25 is not below 140, a sixth would give 994 / 8 = 124.25;
  // the five then stand Round(994 / 6.667) = 149 high.
  EXPECT_EQ(run.LineLengths(), (std::vector<int>{5, 5, 2}));
  EXPECT_EQ(run.painted[0].h, 149);
  EXPECT_EQ(run.painted[10].h, 374);  // the last row is stretched as well: Round(997 / 2.667)
  EXPECT_EQ(run.layout.Height(), 1 + 149 + 1 + 149 + 1 + 374 + 1);
}

TEST(CollageLayout, TheFirstImageAloneFillsTheFirstLine) {
  TLayoutRun run(Same(4, {400, 200}));
  run.layout.Settings().FirstFullSize = true;
  run.layout.Settings().LineSize = 140;
  run.Build(1000);
  EXPECT_EQ(run.LineLengths(), (std::vector<int>{1, 3}));
  EXPECT_EQ(run.painted[0].w, 998);
  EXPECT_EQ(run.painted[0].h, 499);
  EXPECT_EQ(run.painted[1].h, 166);  // Round(996 / 6)
}

// Images of unknown size and very wide images never divide by zero: a line of unknown sizes
// has no height and paints nothing; a very wide image is never flushed as an empty line.
TEST(CollageLayout, UnknownSizesAndVeryWideImagesFinishWithoutDividingByZero) {
  {
    TLayoutRun run({{0, 0}, {0, 0}, {0, 0}});  // free flow: one line
    run.Build(500);
    EXPECT_TRUE(run.painted.empty());
    EXPECT_EQ(run.layout.Height(), 2);
    EXPECT_EQ(run.layout.Rows(), 1);
  }
  {
    TLayoutRun run({{0, 0}, {0, 0}, {100, 100}});  // grid: the known image gets its own row
    run.layout.Settings().Columns = 2;
    run.Build(500);
    const std::vector<TPainted> expected = {{2, 1, 2, 498, 498}};
    EXPECT_EQ(run.painted, expected);
    EXPECT_EQ(run.layout.Height(), 1 + 0 + 1 + 498 + 1);
  }
  {
    // An unknown image gets no width, unless it is last in its row: then it gets the rest.
    TLayoutRun first({{0, 0}, {100, 100}}), last({{100, 100}, {0, 0}});
    first.Build(203);
    last.Build(203);
    EXPECT_EQ(first.painted, (std::vector<TPainted>{{0, 1, 1, 0, 200}, {1, 2, 1, 200, 200}}));
    EXPECT_EQ(last.painted, (std::vector<TPainted>{{0, 1, 1, 200, 200}, {1, 202, 1, 0, 200}}));
  }
  {
    TLayoutRun run({{10000, 10}, {100, 100}, {10000, 10}});
    run.Build(1000);
    // Each wide image alone: Round(998 / 1000) = 1 high; the square between them on its own.
    const std::vector<TPainted> expected = {{0, 1, 1, 998, 1}, {1, 1, 3, 998, 998}, {2, 1, 1002, 998, 1}};
    EXPECT_EQ(run.painted, expected);
    EXPECT_EQ(run.layout.Height(), 1004);
  }
}

TEST(CollageLayout, FileSizesAreAskedForOnceThroughTheEvent) {
  TCollageLayout layout;
  layout.ImageFiles() = {"a.jpg", "b.jpg"};
  int asked = 0;
  layout.OnGetFileInfo = [&](const TCollageImage& img, int32_t& w, int32_t& h) {
    ++asked;
    w = img.ImageFile == "a.jpg" ? 300 : 100;
    h = 100;
  };
  layout.Settings().Border = 0;
  layout.Settings().Margins = 0;
  layout.Settings().LineSize = 50;
  layout.SetWidth(400);
  int32_t w = 0, h = 0;
  layout.CalcLayoutDimensions(w, h);
  layout.CalcLayoutDimensions(w, h);
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(layout.Images().size(), 2u);
  EXPECT_EQ(layout.Images()[1]->Idx, 1);
  EXPECT_DOUBLE_EQ(layout.Images()[0]->AspectRatio, 3.0);
  EXPECT_EQ(h, 100);
}

}  // namespace

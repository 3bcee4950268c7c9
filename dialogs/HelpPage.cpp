// The help page's frame, builders and the panel's position.
#include "dialogs/HelpPage.h"

#include <algorithm>

namespace dialogs {
namespace {

constexpr std::string_view kStyleSheet =
    "span.title {font-size: 14pt;}\n"  // 1.4 times the viewer's 10 points
    "pre {font-size: 1em;}\n"
    "p.p1 {margin-top: 0; margin-bottom: 0;}\n"
    "p.p2 {margin-top: 5px; margin-bottom: 0;}\n"
    "div.box {margin-top: 12px; margin-left: 12px; border: 1px solid #C0C0C0; padding: 2px; width: 200px;}\n"
    "hr {color: #AAAAAA; height: 1px; margin-top: 3px; margin-bottom: 3px;}\n"
    "table.reftable {border-width: 0; border-style: double; border-color: blue; border-spacing: 0; "
    "border-collapse: collapse;}\n"
    "table.reftable td {vertical-align: top; border: 1px solid #AAAAAA; padding: 4px 6px 4px 6px;}\n"
    "table.reftable tr.header {background-color: #F0F0F0;}\n";

}  // namespace

namespace {

THelpRect BesideMainWindow(E_HelpPosition position, const THelpRect& main, const THelpRect& workArea, int panelWidth,
                           int panelHeight, int minWidth) {
  switch (position) {
    case HP_Top:
      return {main.Left, main.Top - panelHeight - kHelpPanelGap, main.Width, panelHeight};
    case HP_Bottom:
      return {main.Left, main.Top + main.Height + kHelpPanelGap, main.Width, panelHeight};
    case HP_Left: {
      // The mirror of the right side: narrower down to the minimum, else the top left corner.
      const int room = main.Left - workArea.Left - 5;
      if (room >= panelWidth) return {main.Left - panelWidth - kHelpPanelGap, main.Top, panelWidth, main.Height};
      const int narrowed = main.Left - workArea.Left - kHelpPanelGap;
      if (minWidth > 0 && narrowed >= minWidth) return {workArea.Left, main.Top, narrowed, main.Height};
      return {workArea.Left + 10, workArea.Top + 10, panelWidth, main.Height};
    }
    case HP_Right:
      break;
  }
  const int workRight = workArea.Left + workArea.Width;
  const int room = workRight - (main.Left + main.Width) - 5;
  if (room >= panelWidth) return {main.Left + main.Width + kHelpPanelGap, main.Top, panelWidth, main.Height};
  // Narrower, still beside the main window and inside the work area.
  const int narrowed = workRight - (main.Left + main.Width) - kHelpPanelGap;
  if (minWidth > 0 && narrowed >= minWidth)
    return {main.Left + main.Width + kHelpPanelGap, main.Top, narrowed, main.Height};
  return {workRight - panelWidth - 10, workArea.Top + 10, panelWidth, main.Height};
}

}  // namespace

THelpRect HelpPanelOnScreen(THelpRect bounds, const THelpRect& workArea) {
  const auto clampStart = [](int start, int length, int areaStart, int areaLength) {
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
  };
  bounds.Left = clampStart(bounds.Left, bounds.Width, workArea.Left, workArea.Width);
  bounds.Top = clampStart(bounds.Top, bounds.Height, workArea.Top, workArea.Height);
  return bounds;
}

THelpRect HelpPanelBounds(E_HelpPosition position, const THelpRect& main, const THelpRect& workArea, int panelWidth,
                          int panelHeight, int minWidth) {
  // Whatever the side, the panel stays on the screen (its title bar and text readable); the
  // right side keeps to the work area by itself.
  const THelpRect bounds = BesideMainWindow(position, main, workArea, panelWidth, panelHeight, minWidth);
  return position == HP_Right ? bounds : HelpPanelOnScreen(bounds, workArea);
}

bool HelpPanelSnapSide(const THelpRect& panel, const THelpRect& main, const THelpRect& workArea, int minWidth,
                       int distance, E_HelpPosition& side) {
  const auto near = [distance](int a, int b) { return a - b <= distance && b - a <= distance; };
  const auto overlap = [](int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; };
  const bool rows = overlap(panel.Top, panel.Top + panel.Height, main.Top, main.Top + main.Height);
  const bool columns = overlap(panel.Left, panel.Left + panel.Width, main.Left, main.Left + main.Width);
  for (const E_HelpPosition candidate : {HP_Right, HP_Left, HP_Top, HP_Bottom}) {
    const THelpRect place = HelpPanelBounds(candidate, main, workArea, panel.Width, panel.Height, minWidth);
    bool snaps = false;
    switch (candidate) {
      case HP_Right:
        snaps = place.Left > main.Left + main.Width - 1
                    ? rows && near(panel.Left, place.Left)
                    : near(panel.Left, place.Left) && near(panel.Top, place.Top);  // the fallback corner
        break;
      case HP_Left:
        snaps = place.Left + place.Width < main.Left + 1
                    ? rows && near(panel.Left + panel.Width, place.Left + place.Width)
                    : near(panel.Left, place.Left) && near(panel.Top, place.Top);  // the fallback corner
        break;
      case HP_Top: snaps = columns && near(panel.Top + panel.Height, place.Top + place.Height); break;
      case HP_Bottom: snaps = columns && near(panel.Top, place.Top); break;
    }
    if (snaps) {
      side = candidate;
      return true;
    }
  }
  return false;
}

std::string HelpPageFrame(std::string_view body) {
  std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><style>";
  page += kStyleSheet;
  page += "</style></head><body>";
  page += body;
  page += "</body></html>";
  return page;
}

std::string AutoDisplayLine(bool autoDisplay, std::string_view caption) {
  std::string line = "<br><br><div><hr><a href=\"";
  line += kAutoDisplayLink;
  line += "\">";
  line += autoDisplay ? "\u2611" : "\u2610";
  line += "&nbsp;";
  line += caption;
  line += "</a></div>";
  return line;
}

void THelpHtml::HtAddLine(std::string_view line) {
  fHtml += line;
  fHtml += "<br>";
}

void THelpHtml::HtAddRow(const std::vector<std::string>& cells, std::string_view rowClass) {
  if (rowClass.empty()) {
    fHtml += "<tr>";
  } else {
    fHtml += "<tr class=\"";
    fHtml += rowClass;
    fHtml += "\">";
  }
  for (const std::string& cell : cells) fHtml += "<td>" + cell + "</td>";
  fHtml += "</tr>";
}

void THelpHtml::HtOpenTable(std::string_view tableClass) {
  fHtml += "<p><table class=\"";
  fHtml += tableClass;
  fHtml += "\">";
}

}  // namespace dialogs

// The help page's frame, builders and the panel's position.
#include "dialogs/HelpPage.h"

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

THelpRect HelpPanelBounds(E_HelpPosition position, const THelpRect& main, const THelpRect& workArea, int panelWidth,
                          int panelHeight) {
  switch (position) {
    case HP_Top:
      return {main.Left, main.Top - panelHeight - kHelpPanelGap, main.Width, panelHeight};
    case HP_Left:
      return {main.Left - panelWidth - kHelpPanelGap, main.Top, panelWidth, main.Height};
    case HP_Bottom:
      return {main.Left, main.Top + main.Height + kHelpPanelGap, main.Width, panelHeight};
    case HP_Right:
      break;
  }
  const int workRight = workArea.Left + workArea.Width;
  if (workRight - (main.Left + main.Width) - 5 < panelWidth)
    return {workRight - panelWidth - 10, workArea.Top + 10, panelWidth, main.Height};
  return {main.Left + main.Width + kHelpPanelGap, main.Top, panelWidth, main.Height};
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

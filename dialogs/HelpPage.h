// The help panel's pages without Qt: the page being composed with its table and row
// builders, the page frame with its style sheet, and where the panel goes beside the main window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dialogs {

enum E_HelpPosition { HP_Top, HP_Left, HP_Right, HP_Bottom };

// A window's bounds in screen pixels.
struct THelpRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const THelpRect&) const = default;
};

// The gap between the main window and the panel.
inline constexpr int kHelpPanelGap = 6;

// The panel's bounds on that side of the main window (its own size is panelWidth by
// panelHeight). HP_Right and HP_Left narrow the panel down to minWidth to keep it beside the
// main window, and fall back to the top right (left) corner of the work area when even that
// does not fit; any side's bounds are then moved into the work area where they stick out.
THelpRect HelpPanelBounds(E_HelpPosition position, const THelpRect& main, const THelpRect& workArea, int panelWidth,
                          int panelHeight, int minWidth = 0);

// The bounds moved (not sized) into the work area where they stick out of it; a panel larger
// than the area keeps its top left corner inside.
THelpRect HelpPanelOnScreen(THelpRect bounds, const THelpRect& workArea);

// How near (in pixels) a moved panel must come to its place on a side of the main window to
// snap to it.
inline constexpr int kHelpSnapDistance = 16;
// The side whose place the panel (its bounds as moved) is near enough to snap to: its edge
// facing the main window within the distance of that place's edge while the two overlap
// along it (the fallback corner: its top left corner within the distance). None: it stands
// free.
bool HelpPanelSnapSide(const THelpRect& panel, const THelpRect& main, const THelpRect& workArea, int minWidth,
                       int distance, E_HelpPosition& side);

// "<html><head>", the charset and the style sheet, "</head><body>", the text, "</body></html>".
std::string HelpPageFrame(std::string_view body);

// The link that toggles automatic display; its text starts with a ballot box, marked when on.
inline constexpr std::string_view kAutoDisplayLink = "AutoDisplay";
std::string AutoDisplayLine(bool autoDisplay, std::string_view caption);

// The page being composed (FHtml of the panel).
class THelpHtml {
 public:
  void HtClear() { fHtml.clear(); }
  void HtAdd(std::string_view text) { fHtml += text; }
  void HtAddLine(std::string_view line);
  // One table row: each cell in "<td>"; with a class, "<tr class=\"...\">".
  void HtAddRow(const std::vector<std::string>& cells, std::string_view rowClass = {});
  void HtOpenTable(std::string_view tableClass);
  void HtCloseTable() { fHtml += "</table></p>"; }
  const std::string& Html() const { return fHtml; }

 private:
  std::string fHtml;
};

}  // namespace dialogs

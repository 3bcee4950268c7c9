// The topics of the main window's help and their pages.
#include "app/mainwindow/ControlHelp.h"

#include <algorithm>
#include <utility>

#include "app/options/OptionsBinding.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/ini/UnicodeIniFile.h"

namespace app {
namespace {

using foundation::FormatTranslated;
using foundation::SameTextAscii;
using foundation::TranslateText;

// Ties one topic to the control names that lead to it. HelpTopicOf compares Names with every entry
// of a control's lineage, so a panel or group box listed here covers whatever sits inside it.
struct TTopicControls {
  E_HelpTopic Topic;
  std::vector<std::string_view> Names;
};

// In matching order. Containers count for the controls inside them.
const std::vector<TTopicControls>& TopicTable() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The names are views of string literals, so they need no storage of their own.
  static const std::vector<TTopicControls> table = {
      {E_HelpTopic::htProfile, {"cddProfile", "btNewProfile", "btSaveProfile", "btDeleteProfile", "btProfileMenu"}},
      {E_HelpTopic::htSize,
       {"btAutoWidth", "btAutoHeight", "seWidth", "seHeight", "cbResUnit", "pnlWidth", "pnlHeight", "imHelpWidth"}},
      {E_HelpTopic::htMode, {"cbMode", "clPadColor", "imHelpMode", "pnlMode"}},
      {E_HelpTopic::htFilter, {"cbScaler", "imHelpScaler"}},
      {E_HelpTopic::htPolicy, {"cbPolicy", "imHelpPolicy"}},
      {E_HelpTopic::htFormat, {"cbFormat", "imHelpFormat"}},
      {E_HelpTopic::htQuality,
       {"ckQuality", "ckSize", "pnlCompression", "sedQuality", "sedSize", "imHelpQuality", "imHelpSize"}},
      {E_HelpTopic::htMask, {"cbFilenameMask", "imHelpFilenameMask"}},
      {E_HelpTopic::htAction, {"cbAction", "imHelpAction"}},
      {E_HelpTopic::htDestination, {"edDestination", "btBrowse", "imHelpDestination"}},
      {E_HelpTopic::htPortrait, {"ckAdjustPortrait", "imHelpAdjustPortrait"}},
      {E_HelpTopic::htMetadata, {"gbMetadata", "ckCopyExif", "ckCopyXMP", "ckCopyIPTC", "ckCopyICC", "imHelpMetadata"}},
      {E_HelpTopic::htConflict, {"cbOverwriteBehavior", "imHelpOverwriteBehavior"}},
  };
  return table;
}

// Each pair is a help icon and the control it stands for. Both names also appear in the same row
// of TopicTable, so the icon and its target lead to the same topic, as imHelpSize and ckSize both
// give htQuality. Keep that agreement when adding an icon.
constexpr std::pair<std::string_view, std::string_view> kHelpIcons[] = {
    {"imHelpWidth", "seWidth"},
    {"imHelpMode", "cbMode"},
    {"imHelpScaler", "cbScaler"},
    {"imHelpPolicy", "cbPolicy"},
    {"imHelpFormat", "cbFormat"},
    {"imHelpQuality", "ckQuality"},
    {"imHelpSize", "ckSize"},
    {"imHelpFilenameMask", "cbFilenameMask"},
    {"imHelpAction", "cbAction"},
    {"imHelpDestination", "edDestination"},
    {"imHelpAdjustPortrait", "ckAdjustPortrait"},
    {"imHelpMetadata", "gbMetadata"},
    {"imHelpOverwriteBehavior", "cbOverwriteBehavior"},
};

// The mask topic's link rows: tag and what replaces it (%s: the numbering's text).
constexpr std::pair<const char*, const char*> kMaskTags[] = {
    {"%F", foundation::TT("Original filename")},
    {"%E", foundation::TT("Original file extension")},
    {"%DIR", foundation::TT("Original folder name")},
    {"%P", foundation::TT("Selected profile")},
    {"%W", foundation::TT("Output image width")},
    {"%H", foundation::TT("Output image height")},
    {"%N", nullptr},
    {"%N=x", foundation::TT("Start counting from x, where x is a number")},
    {"%D", foundation::TT("Current day (01-31)")},
    {"%M", foundation::TT("Current month (01-12)")},
    {"%YY", foundation::TT("Current year (2 digits)")},
    {"%YYYY", foundation::TT("Current year (4 digits)")},
    {"%X-Artist", foundation::TT("EXIF artist information")},
    {"%X-Camera", foundation::TT("EXIF camera information")},
    {"%X-Copyright", foundation::TT("EXIF copyright information")},
    {"%X-Date", foundation::TT("EXIF date")},
    {"%X-Description", foundation::TT("EXIF description")},
    {"%X-Software", foundation::TT("EXIF software information")},
};

// Removes every colon, not just a trailing one, so a joined title such as "Width: / Height:" comes
// out as "Width / Height".
std::string WithoutColons(std::string text) {
  std::erase(text, ':');
  return text;
}

// The text goes in as markup and is not escaped here or in Bold and Para. Callers depend on that
// when they nest tags, as ModeLink does with an anchor inside Bold.
std::string Italic(const std::string& text) { return "<i>" + text + "</i>"; }
std::string Bold(const std::string& text) { return "<b>" + text + "</b>"; }
// ComposeMode uses the classes p1 and p2 for the two parts of a note.
std::string Para(const char* cls, const std::string& text) {
  return "<p class=\"" + std::string(cls) + "\">" + text + "</p>";
}

// Replaces every "%<digit>" placeholder of the pattern.
std::string Fill(std::string text, const std::vector<std::string>& values) {
  // Values go in one after another, so a "%2" inside the first value would be filled in the next
  // round. Use nine values at most, since the mark "%1" would also match the start of "%10".
  for (size_t i = 0; i < values.size(); ++i) {
    // Marks count from 1 while the values count from 0: values[0] replaces "%1".
    const std::string mark = "%" + std::to_string(i + 1);
    // The search resumes behind the inserted value. A value that contains its own mark, such as
    // "%1" for "%1", would otherwise be found again without end.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + values[i].size()))
      text.replace(at, mark.size(), values[i]);
  }
  return text;
}

// Builds one page: the helpers of the composition over the page and the lookup.
class TComposer {
 public:
  // Keeps references only, so the control, the lookup and the page must outlive the composer.
  // ComposeControlHelp meets this by making it a local of the call that received them.
  TComposer(const THelpSubject& control, const THelpLookup& lookup, dialogs::THelpHtml& page)
      : fControl(control), fLookup(lookup), fPage(page) {}

  // Colons are stripped here, so callers can pass the label texts of the window as they are,
  // joined ones included.
  void Title(const std::string& caption) {
    fPage.HtAdd("<span class=\"title\">" + WithoutColons(caption) + "</span>");
    fPage.HtAddLine("<hr>");
  }
  void ItalicLine(const std::string& text) { fPage.HtAddLine(Italic(text)); }
  void List(const std::vector<std::string>& items) {
    fPage.HtAddLine("<ul>");
    for (const std::string& item : items) fPage.HtAddLine("<li>" + item + "</li>");
    fPage.HtAddLine("</ul>");
  }
  // Leaves the table open: the caller adds its rows and must then call HtCloseTable before any
  // text that belongs below the table.
  void Header(const std::string& first, const std::string& second) {
    fPage.HtOpenTable("reftable");
    fPage.HtAddRow({first, second}, "header");
  }
  void SettingHeader() { Header(TranslateText("Setting"), TranslateText("Description")); }
  void Row(const std::string& name, const std::string& description) { fPage.HtAddRow({Bold(name), description}); }
  // The name of entry i of the named box, or the fallback when the box has no such entry.
  std::string ItemOr(std::string_view box, size_t i, const char* fallback) {
    // The lookup runs on each call, and the subject is kept as a copy. An entry found in the box
    // is returned as the box holds it; only the fallback is translated here. With no lookup,
    // ItemOr("cbMode", 0, "Fit") therefore gives the translation of "Fit".
    const THelpSubject other = Find(box);
    return i < other.Items.size() ? other.Items[i] : TranslateText(fallback);
  }
  // When the help is for the named control itself, its own hint is used without a lookup.
  // Otherwise, for instance when a panel or icon of the same topic was asked about, the hint comes
  // from the named control.
  std::string HintOf(std::string_view name) {
    return SameTextAscii(fControl.Name(), name) ? fControl.Hint : Find(name).Hint;
  }
  // An unset lookup yields an empty subject, so pages still compose, with empty hints and lists
  // and with the fallback names from ItemOr.
  THelpSubject Find(std::string_view name) { return fLookup ? fLookup(name) : THelpSubject{}; }
  std::string ModeLink() { return Bold("<a href=\"cbmode\">" + WithoutColons(TranslateText("Mode:")) + "</a>"); }
  const THelpSubject& Control() const { return fControl; }
  dialogs::THelpHtml& Page() { return fPage; }

 private:
  const THelpSubject& fControl;
  const THelpLookup& fLookup;
  dialogs::THelpHtml& fPage;
};

void ComposeSize(TComposer& c) {
  c.Title(TranslateText("Width:") + " / " + TranslateText("Height:"));
  c.ItalicLine(TranslateText("Enter target width and height"));
  c.Page().HtAddLine("");
  c.Page().HtAddLine(TranslateText("Possible units are:"));
  // The temporary subject from Find lives until this statement ends, which is long enough for List
  // to read its items.
  c.List(c.Find("cbResUnit").Items);
  c.Page().HtAddLine(Bold(c.HintOf("btAutoWidth")));
  // The values match the marks by position: %1 is the link to the mode topic, %2 the first entry
  // of cbMode, %3 the button's picture. With the fallback, the sentence reads "If Mode is set to
  // Fit, clicking on ...".
  c.Page().HtAddLine(Fill(TranslateText("If %1 is set to <b>%2</b>, clicking on %3 next to Width or Height will clear "
                                        "the value and calculate it automatically based on the other."),
                          {c.ModeLink(), c.ItemOr("cbMode", 0, "Fit"), "<img src=\"autowidth\">"}));
}

void ComposeMode(TComposer& c) {
  c.Title(TranslateText("Mode:"));
  c.ItalicLine(c.HintOf("cbMode"));
  c.SettingHeader();
  const char* const names[] = {"Fit", "Stretch", "Center", "Crop"};
  std::pair<const char*, std::string> rows[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i) {
    // Notes and names share the index, so ModeNotes must hold at least four notes, in the order
    // Fit, Stretch, Center, Crop.
    const TModeNote& note = ModeNotes()[i];
    // A note with a second part becomes two paragraphs; one without goes into the cell as plain
    // text.
    rows[i] = {names[i], note.Second ? Para("p1", TranslateText(note.First)) + Para("p2", TranslateText(note.Second))
                                     : TranslateText(note.First)};
  }
  // The pairing with the box is by position only. If the entries of cbMode change their order,
  // names and descriptions no longer belong together unless the arrays above change too.
  for (size_t i = 0; i < std::size(rows); ++i) c.Row(c.ItemOr("cbMode", i, rows[i].first), rows[i].second);
  c.Page().HtCloseTable();
}

void ComposePolicy(TComposer& c) {
  c.Title(TranslateText("Policy:"));
  c.ItalicLine(c.HintOf("cbPolicy"));
  c.SettingHeader();
  const std::pair<const char*, const char*> rows[] = {
      {"Always resize", "Resize all images, regardless if smaller or larger."},
      {"Only enlarge", "Only resize if smaller than the specified resolution."},
      {"Only reduce", "Only resize if larger than the specified resolution."},
  };
  // As on the mode page, row i describes entry i of cbPolicy, whatever that entry is called.
  for (size_t i = 0; i < std::size(rows); ++i)
    c.Row(c.ItemOr("cbPolicy", i, rows[i].first), TranslateText(rows[i].second));
  c.Page().HtCloseTable();
}

// The footnote marks of a format's row.
std::string FormatMarks(const std::string& name) {
  // The numbers refer to the two footnotes at the end of ComposeFormat: 1 for compression quality
  // or size, 2 for color depth or color space. JPEG has both and gets "1,2".
  const std::pair<const char*, const char*> marks[] = {{"Bitmap", "2"}, {"JPEG", "1,2"}, {"PNG", "2"},
                                                       {"TIFF", "2"},   {"PDF", "1"},    {"WebP", "1"}};
  for (const auto& [format, mark] : marks)
    if (SameTextAscii(name, format)) return std::string("<sup>") + mark + "</sup>";
  // A format that is not in the list gets no mark, so the caller can append the result without a
  // check.
  return {};
}

void ComposeFormat(TComposer& c) {
  c.Title(TranslateText("Format:"));
  c.ItalicLine(c.HintOf("cbFormat"));
  c.SettingHeader();
  // Rows come only from the box itself; there are no fallback names here, so an empty box leaves a
  // table with just its header.
  const std::vector<std::string> items = c.Find("cbFormat").Items;
  for (size_t i = 0; i < items.size(); ++i) {
    // The first entry is taken by position as the one that keeps the original format. It gets its
    // footnote mark directly, because its name is not one that FormatMarks knows.
    if (i == 0)
      c.Row(items[i],
            FormatTranslated("Save each image in its original format (%s). All other formats will be saved as JPG.",
                             "BMP, JPG, GIF, PNG, TIFF, PSD, PCX, TGA, WEBP") +
                "<sup>1</sup>");
    else
      c.Row(items[i], FormatTranslated("Save each image as %s", items[i]) + FormatMarks(items[i]));
  }
  c.Page().HtCloseTable();
  // The numbering must stay in step with the marks that FormatMarks returns.
  c.Page().HtAdd("<p>1) " +
                 TranslateText("For some formats like JPEG, it's possible to set the compression quality or size.") +
                 "<br>2) " + TranslateText("Color depth or color space can be set for this format") + "</p>");
}

void ComposeQuality(TComposer& c) {
  c.Title(TranslateText("Quality:") + " / " + TranslateText("Size:"));
  c.ItalicLine(TranslateText("Set output quality or size when saving to JPG."));
  c.SettingHeader();
  c.Row(WithoutColons(TranslateText("Quality:")),
        TranslateText("Set output quality (1-100).") + "<br><br>" +
            Italic(TranslateText("Note: A value below 40% will lead to bad results.")));
  c.Row(WithoutColons(TranslateText("Size:")),
        TranslateText("Set output size in KB, which the software will try to match as close as possible.") +
            "<br><br>" +
            Italic(TranslateText(
                "Note: If you set a very small size, it might not be possible to achieve or lead to bad results.")));
  c.Page().HtCloseTable();
}

void ComposeMask(TComposer& c, int fileCount) {
  c.Title(TranslateText("Filename Mask:"));
  c.ItalicLine(TranslateText("Build output filename using these tags"));
  c.Header(TranslateText("Tag:"), TranslateText("will be replaced by:"));
  // A null meaning marks the %N row, whose text is built here because it depends on the file
  // count: 25 files give "Consecutive number (1-25)". The line with %NN goes through
  // TranslateText, since its percent signs are literal and not format arguments.
  for (const auto& [tag, meaning] : kMaskTags) {
    const std::string text = meaning ? TranslateText(meaning)
                                     : FormatTranslated("Consecutive number (1-%d)", fileCount) + "<br>" +
                                           TranslateText("Number of N's determines number of digits:") + "<br>" +
                                           TranslateText("%NN = 01, %NNN = 001, etc.");
    // The link target is the bare tag, which is exactly what IsMaskTagLink compares with.
    c.Page().HtAddRow({"<a href=\"" + std::string(tag) + "\">" + tag + "</a>", text});
  }
  c.Page().HtCloseTable();
}

void ComposeAction(TComposer& c) {
  c.Title(TranslateText("Action:"));
  c.ItalicLine(c.HintOf("cbAction"));
  c.SettingHeader();
  // Puts a remark in italics on a line of its own below the description.
  const auto note = [](const char* text) { return "<br>" + Italic(TranslateText(text)); };
  const std::pair<const char*, std::string> rows[] = {
      {"Create Copies", TranslateText("Create copies of images in the destination folder.")},
      {"Resize Original", TranslateText("Replace original images (destination is locked).")},
      {"Move", TranslateText("Move images to the destination folder.")},
      {"Compress (ZIP)", TranslateText("Compress images to the destination zip file.")},
      {"Create PDF", TranslateText("Create a single PDF document of all images.") +
                         note("Note: Find additional options on the PDF tab.")},
      {"Share on Facebook",
       TranslateText("Share images on Facebook with a separate uploader program (available separately).")},
      {"Create Collage/Layout", TranslateText("Create a collage/layout out of all the images.") +
                                    note("Note: Layout options will be displayed once you click Process.")},
  };
  // Again matched by position with the entries of cbAction; the English names serve only where the
  // box has no such entry.
  for (size_t i = 0; i < std::size(rows); ++i) c.Row(c.ItemOr("cbAction", i, rows[i].first), rows[i].second);
  c.Page().HtCloseTable();
}

void ComposeDestination(TComposer& c) {
  c.Title(TranslateText("Destination:"));
  c.Page().HtAddLine(TranslateText(
      "Choose the destination for processed images. Select it using the folder button, or enter a path manually."));
  c.Page().HtAddLine("");
  c.Page().HtAddLine(
      TranslateText("The dropdown menu allows you to select the <b>same folder as original</b> or <b>Desktop</b>, "
                    "as well as destinations that have been used recently."));
  c.Page().HtAddLine("");
  c.Page().HtAdd(
      TranslateText("Note: To specify a destination relative to the original folder, use the prefix <b>./</b> "
                    "(dot, slash). Examples:"));
  // The "./" prefix stays outside the translated text, so a translation can change the sample name
  // but not the prefix.
  for (const char* example : {"Output", "Resized Images.zip"})
    c.Page().HtAdd("<div class=\"box\">./" + TranslateText(example) + "</div>");
}

void ComposePortrait(TComposer& c) {
  // The topic can also be reached from the help icon, whose own caption and hint are not the ones
  // wanted; in that case the check box is looked up.
  const THelpSubject box =
      SameTextAscii(c.Control().Name(), "ckAdjustPortrait") ? c.Control() : c.Find("ckAdjustPortrait");
  c.Title(box.Caption);
  c.ItalicLine(box.Hint);
  const auto grey = [](int width, int height, const char* text) {
    return "<td width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" bgcolor=\"#C0C0C0\" align=\"center\" valign=\"middle\" style=\"color: #FFFFFF;\">" + text + "</td>";
  };
  // The sample cells are drawn at one eighth of the sizes they name: 1024 x 768 becomes 128 x 96,
  // and the portrait one swaps the two.
  c.Page().HtAdd("<table cellspacing=\"8\"><tr>" + grey(128, 96, "1024 x 768") + grey(96, 128, "768 x 1024") +
                 "</tr></table>");
  c.Page().HtAddLine("");
  c.Page().HtAddLine("");
  c.Page().HtAddLine(FormatTranslated("Note: Actual dimensions might be influenced by the %s setting.", c.ModeLink()));
}

void ComposeMetadata(TComposer& c) {
  const THelpSubject group = SameTextAscii(c.Control().Name(), "gbMetadata") ? c.Control() : c.Find("gbMetadata");
  // A group without a caption, which includes one the lookup could not supply, gets a fixed title
  // instead of an empty one.
  c.Title(group.Caption.empty() ? TranslateText("Copy metadata (JPEG)") : group.Caption);
  c.ItalicLine(group.Hint);
  // All four boxes are fetched through the lookup, even if the help was asked for one of them, so
  // the page is the same from any control of the group.
  for (const char* name : {"ckCopyExif", "ckCopyXMP", "ckCopyIPTC", "ckCopyICC"}) {
    const THelpSubject box = c.Find(name);
    c.Page().HtAddLine("");
    c.Page().HtAddLine(Bold(box.Caption) + "<br>" + box.Hint);
  }
}

// Reads the hint and entries from the control itself and not through the lookup, so the caller's
// subject must carry them. The entries are listed only for a drop-down.
void ComposeGeneric(TComposer& c, const std::string& title) {
  c.Title(title);
  c.ItalicLine(c.Control().Hint);
  if (c.Control().IsDropDown) c.List(c.Control().Items);
}

void ComposeNoHelp(TComposer& c) {
  c.Title(TranslateText("No help available"));
  c.ItalicLine(TranslateText("There is no specific help available for this topic."));
}

}  // namespace

const std::string& THelpSubject::Name() const {
  // A static empty string gives the reference something lasting to refer to when the lineage is
  // empty.
  static const std::string none;
  return Lineage.empty() ? none : Lineage.front();
}

E_HelpTopic HelpTopicOf(const THelpSubject& control) {
  // The table's order decides before the lineage does: a control named cbFormat inside pnlMode
  // would get htMode, because that row comes first. Put a row for a specific control above the row
  // that lists its container.
  for (const TTopicControls& row : TopicTable())
    for (const std::string& name : control.Lineage)
      if (std::any_of(row.Names.begin(), row.Names.end(), [&](std::string_view n) { return SameTextAscii(n, name); }))
        return row.Topic;
  // The generic page needs a title and a text, so a control with only a hint or only a caption
  // counts as having no help.
  if (!control.Hint.empty() && !control.Caption.empty()) return E_HelpTopic::htGeneric;
  return E_HelpTopic::htNone;
}

// Returns an empty string for a name that is not a help icon, so the result also tells icons from
// other controls.
std::string HelpIconTarget(std::string_view iconName) {
  for (const auto& [icon, control] : kHelpIcons)
    if (SameTextAscii(icon, iconName)) return std::string(control);
  return {};
}

bool IsMaskTagLink(std::string_view target) {
  // Compares the whole text, case included: "%W" is a tag link, while "%w" and "%NN" are not.
  return std::any_of(std::begin(kMaskTags), std::end(kMaskTags), [&](const auto& row) { return target == row.first; });
}

// Adds to the page without clearing it first. The result is true for the mode, policy and mask
// pages alone; it does not simply mean that a page has a table, since format, quality and action
// build one and return false.
bool ComposeControlHelp(const THelpSubject& control, const THelpLookup& lookup, int fileCount,
                        dialogs::THelpHtml& page) {
  TComposer c(control, lookup, page);
  switch (HelpTopicOf(control)) {
    case E_HelpTopic::htProfile:
      c.Title(TranslateText("Profile:"));
      page.HtAddLine(TranslateText("Select from a list of profiles (saved set of options), or create your own."));
      return false;
    case E_HelpTopic::htSize:
      ComposeSize(c);
      return false;
    case E_HelpTopic::htMode:
      ComposeMode(c);
      return true;
    case E_HelpTopic::htFilter:
      c.Title(TranslateText("Filter:"));
      c.ItalicLine(c.HintOf("cbScaler"));
      page.HtAddLine(TranslateText("For best results select Lanczos or Cubic. This is crucial when enlarging images."));
      return false;
    case E_HelpTopic::htPolicy:
      ComposePolicy(c);
      return true;
    case E_HelpTopic::htFormat:
      ComposeFormat(c);
      return false;
    case E_HelpTopic::htQuality:
      ComposeQuality(c);
      return false;
    case E_HelpTopic::htMask:
      ComposeMask(c, fileCount);
      return true;
    case E_HelpTopic::htAction:
      ComposeAction(c);
      return false;
    case E_HelpTopic::htDestination:
      ComposeDestination(c);
      return false;
    case E_HelpTopic::htPortrait:
      ComposePortrait(c);
      return false;
    case E_HelpTopic::htMetadata:
      ComposeMetadata(c);
      return false;
    case E_HelpTopic::htConflict:
      // Shares the generic layout but takes a fixed title in place of the control's caption.
      ComposeGeneric(c, TranslateText("On name conflict:"));
      return false;
    case E_HelpTopic::htGeneric:
      ComposeGeneric(c, control.Caption);
      return false;
    case E_HelpTopic::htNone:
      // Leaves the switch for the page that says no help is available; a topic without a case of
      // its own would end there too.
      break;
  }
  ComposeNoHelp(c);
  return false;
}

}  // namespace app

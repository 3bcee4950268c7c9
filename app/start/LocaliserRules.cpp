// The program localiser's rules and its list of controls whose texts are given in code.
#include "app/start/LocaliserRules.h"

#include <algorithm>
#include <string>

#include "foundation/localiser/Localiser.h"
#include "foundation/localiser/SavedProps.h"
#include "foundation/qt/LocalisableProps.h"
#include "foundation/qt/QtTranslations.h"

namespace app {
namespace {

// By window: the controls that keep the texts the program gives them (a window's name alone
// stands for the window's own texts only).
struct TExcluded {
  const char* Window;
  const char* Controls;  // separated by blanks
};
constexpr TExcluded kExcluded[] = {
    {"frmMain",
     "btAddFile btAddFolder btCancel1 btClearFiles btEditExif btMaskHelp btModeHelp btPolicyHelp btRemoveFile "
     "cbFilenameMask cbFolder cbFormat cbOptiPngLevel cbProfile cbUpload ckAutoEnhance ckOptiPng edHeight edWidth "
     "HTMLabel1 itAppInfo Label1 Label3 lbMore lbOptimizationNote lbWebsiteLink mnuAddFiles mnuAddFiles1 "
     "mnuAddFolder mnuAddFolder1 mnuAscending1 mnuAscending2 mnuByDate1 mnuByDate2 mnuByName1 mnuByName2 "
     "mnuBySize1 mnuBySize2 mnuByType1 mnuByType2 mnuDescending1 mnuDescending2 mnuDesktop "
     "mnuDestinationSeparator1 mnuDestinationSeparator2 mnuDestinationSeparator3 mnuIcons mnuIcons1 "
     "mnuLargeThumbs mnuLargeThumbs1 mnuList mnuList1 mnuListThumbs mnuListThumbs1 mnuNoSort1 mnuNoSort2 mnuRemove "
     "mnuSameAsOriginal mnuSmallThumbs mnuSmallThumbs1 N1 N2 N3 N4 N5 N6 pgAbout pgImages pgOptions sedQuality"},
    {"frmProgress", " btCloseArrow lbAction lbEtr lbFilename lbStatus N1 N2 N3 N4 ToolBar1"},
    {"frmOverwrite", "btOverwrite btRename btSkip ckApplyToAll lbOverwrite lbRename lbSkip lbText lbTitle"},
    {"frmSettings", "cbRescaler cbScaler HTMLabel1 lbAppName lbLink lbVersion Memo1"},
    {"frmWatermark", "cbFont cbFontSize edFilename N1 N2 seOpacity seSpaceX seSpaceY tsImage tsText"},
    {"frmCollageMain", "ckFixedHeight ckPercent Label5 Label6 lbStatus N1 N2 tsLineSize"},
    {"frmAddBorder", "edBottom edLeft edRight edTop"},
    {"frmInsertDateTime", "cbFormat"},
    {"frmProfileName", "btCancel"},
    {"frmUpdate", "SpTBXPanel1"},
    {"frmWait", "Label1"},
};

}  // namespace

void SetProgramLocaliserRules(foundation::Tsaved_props& props) {
  // The default rules but the empty-list text.
  props.SetDefaultProps();
  std::erase_if(props.Items, [](const foundation::Tsaved_prop& rule) { return rule.name == "EmptyText"; });
  for (const TExcluded& window : kExcluded) {
    const std::string controls = window.Controls;
    // A list that begins with a blank excludes the window's own texts too.
    if (controls.starts_with(' ')) props.excluded.insert(window.Window);
    size_t at = 0;
    while ((at = controls.find_first_not_of(' ', at)) != std::string::npos) {
      const size_t end = std::min(controls.find(' ', at), controls.size());
      props.excluded.insert(std::string(window.Window) + "." + controls.substr(at, end - at));
      at = end;
    }
  }
}

void PrepareProgramLocaliser(foundation::TLocaliser& localiser) {
  SetProgramLocaliserRules(localiser.prop_list);
  localiser.LoadStoredTables();
  foundation::InstallLocaliserWindows(localiser, false);
}

void LoadProgramLanguage(foundation::TLocaliser& localiser) {
  PrepareProgramLocaliser(localiser);
  foundation::InitialiseLocaliserWindows();
  foundation::UseQtTranslations(localiser.selected() ? localiser.selected()->LCID() : 0);
}

}  // namespace app

// The profile list: loading with the old-format conversions, saving, deleting,
// the display order and the default profile.
#include "foundation/profiles/VorpexProfileList.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "foundation/ini/RegistryStore.h"

namespace foundation {
namespace {

// Keeps the profiles in memory and moves them to and from an INI document held in fStorage. Bind
// ties fStorage to Filename, and Load, SaveAll, Save and Delete call it before they work on the
// document. Load turns sections into profiles through Add, ReadSection and Migrate; the savers put
// properties into fStorage and WriteFile then writes the whole document. Changes to the list end
// in Update, which is held back while fUpdateCount is above zero.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp stays inside both views, which need not end in a
  // null.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// round(percent x 255 / 100), ties to even, clamped to a byte.
int32_t PercentToAlpha(double percent) {
  // 50 percent gives 127.5 and becomes 128, while 30 percent gives 76.5 and becomes 76.
  const double value = std::nearbyint(percent * 255.0 / 100.0);
  // Clamping comes before the cast, because a double outside the int32_t range has no defined
  // conversion; 300 percent gives 765 and ends as 255.
  return int32_t(std::clamp(value, 0.0, 255.0));
}

constexpr std::pair<std::string_view, E_WmPosition> kOldPositions[] = {
    {"topleft", WP_TopLeft},       {"topcenter", WP_TopCenter},       {"topright", WP_TopRight},
    {"bottomleft", WP_BottomLeft}, {"bottomcenter", WP_BottomCenter}, {"bottomright", WP_BottomRight},
    {"center", WP_Center},
};

}  // namespace

TVorpexProfileList::TVorpexProfileList(TProfileListServices services) : fServices(std::move(services)) {}

// Set before the members are destroyed, so an Update reached during teardown returns at once.
TVorpexProfileList::~TVorpexProfileList() { fDestroying = true; }

void TVorpexProfileList::Warn(const std::string& text) const {
  if (fServices.LogWarning) fServices.LogWarning(text);
}

TVorpexProfile& TVorpexProfileList::Add(bool userDefined) {
  auto profile = std::make_unique<TVorpexProfile>(this);
  profile->UserDefined = userDefined;
  return Adopt(std::move(profile));
}

// Matches by address, not by name, and hands ownership to the caller.
std::unique_ptr<TVorpexProfile> TVorpexProfileList::Extract(const TVorpexProfile& profile) {
  auto it = std::find_if(fItems.begin(), fItems.end(), [&](const auto& p) { return p.get() == &profile; });
  if (it == fItems.end()) return nullptr;
  std::unique_ptr<TVorpexProfile> taken = std::move(*it);
  fItems.erase(it);
  if (fUpdateCount == 0) Update();
  return taken;
}

// The hook makes a rename refresh the display. The returned reference survives later growth of
// fItems, since the vector moves the pointers and not the profiles.
TVorpexProfile& TVorpexProfileList::Adopt(std::unique_ptr<TVorpexProfile> profile) {
  profile->OnDisplayNameChanged = [this](TVorpexProfile&) {
    if (fUpdateCount == 0) Update();
  };
  fItems.push_back(std::move(profile));
  if (fUpdateCount == 0) Update();
  return *fItems.back();
}

// Destroys the savable profiles, so pointers to them become invalid; the others stay. The update
// bracket leaves one refresh at most.
void TVorpexProfileList::ClearNormal() {
  BeginUpdate();
  std::erase_if(fItems, [](const auto& p) { return p->CanSave; });
  EndUpdate();
}

// Only the outermost EndUpdate refreshes: a count of 2 drops to 1 silently, then 1 to 0 calls
// Update. A surplus call at zero does nothing.
void TVorpexProfileList::EndUpdate() {
  if (fUpdateCount > 0 && --fUpdateCount == 0) Update();
}

TVorpexProfile* TVorpexProfileList::Item(int index) const {
  return index >= 0 && index < Count() ? fItems[size_t(index)].get() : nullptr;
}

// Searches from the back, so among equal names the profile added last wins.
TVorpexProfile* TVorpexProfileList::GetProfileByName(const std::string& name) const {
  for (auto it = fItems.rbegin(); it != fItems.rend(); ++it)
    if ((*it)->DisplayName() == name) return it->get();
  return nullptr;
}

void TVorpexProfileList::Bind() {
  // A file already bound is not read again, so changes made in fStorage survive until Load forces
  // a new reading or Filename changes.
  if (fBound && fBoundFile == Filename) return;
  fBoundFile = Filename;
  fBound = true;
  fUnreadable = !fStorage.LoadFromFile(Filename);
  if (fUnreadable) {
    // Drops whatever was read before the failure; fUnreadable then makes WriteFile refuse to
    // replace the file.
    fStorage.Clear();
    Warn("Profiles file \"" + Filename + "\" could not be read.");
  }
}

void TVorpexProfileList::ReadSection(TVorpexProfile& profile, const std::string& section) {
  TIniSectionStore store(fStorage, section);
  for (std::string_view name : ReadProperties<TVorpexProfile>(store, ProfileProperties(), profile)) {
    // Old-format values are converted below; anything else is reported and keeps its value.
    if (name == "WatermarkAlpha" || name == "WatermarkPosition") continue;
    Warn("Profile \"" + section + "\": value of " + std::string(name) + " could not be read.");
  }
  // Runs after the typed reading because it tests the Mode just read and overrides the watermark
  // values.
  Migrate(profile, section);
}

void TVorpexProfileList::Migrate(TVorpexProfile& profile, const std::string& section) {
  if (auto keep = fStorage.ReadString(section, "KeepAspectRatio")) {
    auto number = ParseIntegerText(*keep);
    // Only RM_Fit is changed by a stored 0; a profile with another mode keeps it.
    if (number && *number == 0 && profile.Mode == RM_Fit) profile.Mode = RM_Stretch;
  }
  // The percent sign marks the old form: "50%" becomes 128, and "x%" becomes 255 because no number
  // can be parsed. Text without the sign keeps the result of ReadProperties.
  if (auto alpha = fStorage.ReadString(section, "WatermarkAlpha"); alpha && !alpha->empty() && alpha->back() == '%') {
    auto percent = ParseIntegerText(std::string_view(*alpha).substr(0, alpha->size() - 1), INT32_MIN, INT32_MAX);
    profile.WatermarkInfo().Alpha = percent ? PercentToAlpha(double(*percent)) : 255;
  }
  if (auto position = fStorage.ReadString(section, "WatermarkPosition")) {
    for (const auto& [word, value] : kOldPositions)
      if (EqualsNoCase(*position, word)) profile.WatermarkInfo().Position = value;
  }
}

void TVorpexProfileList::Load() {
  BeginUpdate();
  // Ends the update on every way out, exceptions included, so the count cannot stay raised.
  struct Bracket {
    TVorpexProfileList& list;
    ~Bracket() { list.EndUpdate(); }
  } bracket{*this};
  // Once this file is bound, loading it again first removes the savable profiles, or their own
  // names would make the sections count as dupes.
  if (fBound && fBoundFile == Filename) {
    ClearNormal();
    fBound = false;
  }
  Bind();
  for (const auto& section : fStorage.Sections()) {
    const std::string& name = section.Name;
    if (!IsValidProfileSectionName(name)) continue;
    // The key alone decides, whatever its value; Delete leaves such a section behind.
    if (std::any_of(section.Entries.begin(), section.Entries.end(), [](const auto& e) { return e.Key == "Deleted"; }))
      continue;
    // The check covers the whole list, so a section named like a built-in profile is skipped too.
    if (GetProfileByName(name)) {
      Warn("Profile named \"" + name + "\" already loaded, dupe skipped.");
      continue;
    }
    TVorpexProfile& profile = Add(false);
    profile.SetDisplayName(name);
    profile.CanSave = true;
    profile.SetNewUnsaved(false);
    ReadSection(profile, name);
  }
}

void TVorpexProfileList::StampVersion(TVorpexProfile& profile) {
  if (fServices.ProgramVersion) profile.Version = fServices.ProgramVersion();
}

bool TVorpexProfileList::WriteFile() {
  // Writing what was read of a file that could not be read would lose every profile in it.
  if (!fUnreadable && fStorage.SaveToFile(Filename)) return true;
  if (fServices.LogError) fServices.LogError("Profiles file \"" + Filename + "\" could not be written.");
  return false;
}

bool TVorpexProfileList::SaveAll() {
  Bind();
  // Remembers what went into fStorage, so the unsaved flags are cleared only after the file is
  // written.
  std::vector<TVorpexProfile*> written;
  for (auto& profile : fItems) {
    StampVersion(*profile);
    if (!profile->CanSave || !IsValidProfileSectionName(profile->DisplayName())) continue;
    TIniSectionStore store(fStorage, profile->DisplayName());
    WriteProperties<TVorpexProfile>(store, ProfileProperties(), *profile);
    written.push_back(profile.get());
  }
  if (!WriteFile()) return false;
  for (TVorpexProfile* profile : written) profile->SetNewUnsaved(false);
  return true;
}

bool TVorpexProfileList::Save(TVorpexProfile& profile) {
  Bind();
  // True here means that nothing failed, not that the profile was written.
  if (!profile.CanSave || !IsValidProfileSectionName(profile.DisplayName())) return true;
  StampVersion(profile);
  TIniSectionStore store(fStorage, profile.DisplayName());
  WriteProperties<TVorpexProfile>(store, ProfileProperties(), profile);
  if (!WriteFile()) return false;
  profile.SetNewUnsaved(false);
  return true;
}

// Changes fStorage only; the file follows at the next WriteFile.
void TVorpexProfileList::DeleteFromFile(const TVorpexProfile& profile) { fStorage.EraseSection(profile.DisplayName()); }

bool TVorpexProfileList::Delete(TVorpexProfile& profile, bool markDeleted) {
  bool written = true;
  if (profile.CanSave) {
    Bind();
    DeleteFromFile(profile);
    // The mark must follow the erasing, which would remove it. It leaves a section holding just
    // this key, so Load does not bring the profile back.
    if (markDeleted && !(fServices.IsPortable && fServices.IsPortable()))
      fStorage.WriteString(profile.DisplayName(), "Deleted", "*");
    written = WriteFile();
  }
  // Destroys the profile even when writing failed; the caller's reference is invalid from here on.
  std::erase_if(fItems, [&](const auto& p) { return p.get() == &profile; });
  if (fUpdateCount == 0) Update();
  return written;
}

bool TVorpexProfileList::ReloadProfile(TVorpexProfile& profile) {
  const std::string name = profile.DisplayName();
  // Tested before Reset, so a profile without a section keeps its values. The values come from
  // fStorage, not from a new reading of the file.
  if (!fStorage.SectionExists(name) || !IsValidProfileSectionName(name)) return false;
  profile.Reset();
  ReadSection(profile, name);
  return true;
}

// Built-in profiles come first, then digital frames in reverse list order, then the user's; frames
// added as A, B are listed as B, A.
std::vector<std::string> TVorpexProfileList::ProfileList() const {
  std::vector<std::string> builtIn, frames, user;
  for (const auto& p : fItems) {
    if (p->CanSave)
      user.push_back(p->DisplayName());
    else if (p->DigitalFrame)
      frames.insert(frames.begin(), p->DisplayName());
    else
      builtIn.push_back(p->DisplayName());
  }
  if (Sort && SortProc)
    std::stable_sort(user.begin(), user.end(), [&](const auto& a, const auto& b) { return SortProc(a, b) < 0; });
  builtIn.insert(builtIn.end(), frames.begin(), frames.end());
  builtIn.insert(builtIn.end(), user.begin(), user.end());
  return builtIn;
}

void TVorpexProfileList::Update() {
  if (fDestroying) return;
  if (!LinkedComboBox) {
    if (OnUpdate) OnUpdate();
    return;
  }
  // Taken before SetItems replaces the entries, so the selection can be found again by its text.
  const std::string current = LinkedComboBox->Text();
  const auto items = ProfileList();
  LinkedComboBox->SetItems(items);
  auto it = std::find(items.begin(), items.end(), current);
  // Selects the same text if it is still listed, else the first entry, or -1 when the list is
  // empty.
  LinkedComboBox->SetItemIndex(it == items.end() ? (items.empty() ? -1 : 0) : int(it - items.begin()));
}

std::unique_ptr<TPropertyStore> TVorpexProfileList::OpenDefaults(bool forWriting) const {
  if (fServices.OpenDefaultsStore) return fServices.OpenDefaultsStore(forWriting);
  return std::make_unique<TRegistryKeyStore>(HKEY_CURRENT_USER, std::string(kRegistrySettingsKey) + "\\Defaults");
}

void TVorpexProfileList::LoadDefaults(TVorpexProfile& profile) {
  if (auto store = OpenDefaults(false)) ReadProperties<TVorpexProfile>(*store, ProfileProperties(), profile);
}

bool TVorpexProfileList::SaveDefaults(const TVorpexProfile& profile) {
  auto store = OpenDefaults(true);
  if (!store) return false;
  WriteProperties<TVorpexProfile>(*store, ProfileProperties(), profile);
  // Success is decided by Flush, not by the property writes before it.
  if (store->Flush()) return true;
  if (fServices.LogError) fServices.LogError("The default profile could not be written to the registry.");
  return false;
}

}  // namespace foundation

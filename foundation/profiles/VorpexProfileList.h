// Every profile of the application: the user's profiles, read from and written
// to the profiles file, and the built-in and digital-frame profiles the main
// window adds itself; their display order and the default profile.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ini/IniDocument.h"
#include "foundation/profiles/VorpexProfile.h"

namespace foundation {

// The drop-down list that shows the profiles (a window binds one).
class IProfileDropDown {
 public:
  virtual ~IProfileDropDown() = default;
  virtual std::string Text() const = 0;
  virtual void SetItems(const std::vector<std::string>& items) = 0;
  virtual void SetItemIndex(int index) = 0;
};

// What the list needs of the rest of the program.
struct TProfileListServices {
  std::function<void(const std::string&)> LogWarning;   // a warning line of the application log
  std::function<void(const std::string&)> LogError;     // an error line
  std::function<std::string()> ProgramVersion;           // stamped into saved profiles
  std::function<bool()> IsPortable;                      // portable mode writes no deletion marks
  // The default profile's store; when not set, the sub-key "Defaults" of the
  // program's key in the user's registry.
  std::function<std::unique_ptr<TPropertyStore>(bool forWriting)> OpenDefaultsStore;
};

class TVorpexProfileList {
 public:
  explicit TVorpexProfileList(TProfileListServices services = {});
  ~TVorpexProfileList();
  TVorpexProfileList(const TVorpexProfileList&) = delete;
  TVorpexProfileList& operator=(const TVorpexProfileList&) = delete;

  TVorpexProfile& Add(bool userDefined);
  // Takes a profile out of the list without touching the file (null when it is not in it),
  // and puts such a profile back at the end.
  std::unique_ptr<TVorpexProfile> Extract(const TVorpexProfile& profile);
  TVorpexProfile& Adopt(std::unique_ptr<TVorpexProfile> profile);
  void ClearNormal();
  // Reads the profiles file; EConvertError of a broken value never stops it.
  void Load();
  // False (and an error logged) when the file cannot be written.
  bool SaveAll();
  TVorpexProfile* GetProfileByName(const std::string& name) const;
  std::vector<std::string> ProfileList() const;
  void DeleteFromFile(const TVorpexProfile& profile);
  void Update();
  bool ReloadProfile(TVorpexProfile& profile);
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();

  int Count() const { return int(fItems.size()); }
  TVorpexProfile* Item(int index) const;

  // Storage operations of one profile.
  bool Save(TVorpexProfile& profile);
  bool Delete(TVorpexProfile& profile, bool markDeleted);
  // A missing store, key or value leaves the property as it was.
  void LoadDefaults(TVorpexProfile& profile);
  // False (and an error logged) when the store cannot be written.
  bool SaveDefaults(const TVorpexProfile& profile);

  IProfileDropDown* LinkedComboBox = nullptr;
  bool Sort = true;
  std::function<int(const std::string&, const std::string&)> SortProc;
  std::string Filename;
  std::function<void()> OnUpdate;

  const TIniDocument& Storage() const { return fStorage; }

 private:
  void Bind();
  void ReadSection(TVorpexProfile& profile, const std::string& section);
  void Migrate(TVorpexProfile& profile, const std::string& section);
  void StampVersion(TVorpexProfile& profile);
  bool WriteFile();
  void Warn(const std::string& text) const;
  std::unique_ptr<TPropertyStore> OpenDefaults(bool forWriting) const;

  TProfileListServices fServices;
  std::vector<std::unique_ptr<TVorpexProfile>> fItems;
  TIniDocument fStorage{true};
  std::string fBoundFile;
  bool fBound = false;
  bool fUnreadable = false;  // the bound file exists but could not be read: never replaced
  int fUpdateCount = 0;
  bool fDestroying = false;
};

}  // namespace foundation

// The language chooser: a list of the language files the localiser found, each with
// its flag and display text, kept on the localiser's selection; a click switches language.
#pragma once

#include <QListWidget>
#include <QPixmap>
#include <QRect>
#include <functional>
#include <map>

#include "foundation/localiser/Localiser.h"

namespace foundation {

class TLocaleListBox : public QListWidget, public ILanguageChoice {
 public:
  explicit TLocaleListBox(QWidget* parent = nullptr);
  ~TLocaleListBox() override;

  TLocaliser* localiser() const { return fLocaliser; }
  // Leaves the previous localiser (which empties the list) and joins the new one
  // (which fills it and selects its current file).
  void set_localiser(TLocaliser* localiser);
  int flag_margin() const { return fFlagMargin; }
  // Kept between 0 and (line height - 12) / 2.
  void set_flag_margin(int pixels);
  int text_margin() const { return fTextMargin; }
  void set_text_margin(int pixels) { fTextMargin = pixels; }
  // The screen's pixels per inch * 32 / 96 + 1.
  int LineHeight() const { return fLineHeight; }
  // Lines kept in the order of their texts (the row of a file then differs from its place
  // among the localiser's files).
  bool Sorted() const { return isSortingEnabled(); }
  void set_Sorted(bool sorted);

  // Draws a line in place of the list's own drawing when assigned: the painter, the row, the
  // line's rectangle and whether it is selected.
  std::function<void(QPainter& painter, int row, const QRect& line, bool selected)> OnDrawItem;

  void AddLocale(TLocale_file* file);
  void RemoveLocale(TLocale_file* file);
  TLocale_file* FileOfRow(int row) const;
  int RowOfFile(const TLocale_file* file) const;

  // Where a line draws its flag (empty without one) and its text.
  struct TLineLayout {
    QRect Flag, Text;
  };
  TLineLayout LayoutLine(const QRect& line, bool hasFlag) const;
  // The file's flag picture: loaded on first use and kept (empty when it fails);
  // a file whose extension is not a picture kind is tried again at the next use.
  QPixmap FlagOf(const TLocale_file* file);

  void locale_notif(TLocaliser& sender, Tlocalenotification what, TLocale_file* file) override;
  void ClearLocales() override { clear(); }
  void LocaliserFreed(TLocaliser& sender) override;
  bool IsDestroying() const override { return fDestroying; }

 private:
  void UserChoseRow();
  void SelectFile(const TLocale_file* file);

  struct TFlag {
    uint32_t Generation;
    QPixmap Picture;
  };
  TLocaliser* fLocaliser = nullptr;
  int fLineHeight;
  int fFlagMargin = 2;
  int fTextMargin = 6;
  bool fInClick = false;
  bool fSyncing = false;
  bool fDestroying = false;
  std::map<const TLocale_file*, TFlag> fFlags;
};

}  // namespace foundation

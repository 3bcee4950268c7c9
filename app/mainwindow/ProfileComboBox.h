// The profile drop-down: header items (bold, grey, not selectable), items of a fixed
// height, a footer button below the list, the list sized to the space below the drop-down
// before it opens, and the Down-arrow key opening it.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>

class QPushButton;

namespace app {

class TProfileComboBox : public QComboBox {
 public:
  explicit TProfileComboBox(QWidget* parent = nullptr);

  // Appends a header or a profile item; itemHeight is already scaled for the screen.
  void AddHeader(const QString& caption, int itemHeight);
  void AddItem(const QString& caption, int profileIndex, int itemHeight);
  bool IsHeader(int index) const;
  // The first profile item with that caption (headers skipped); -1 when none.
  int FindProfileItem(const QString& caption) const;

  // The footer button's caption ("Custom Profile") and what it does.
  QPushButton* Footer() const { return fFooter; }
  std::function<void()> OnFooter;
  // The space in pixels from the drop-down's bottom edge to the bottom of the panels below.
  std::function<int()> SpaceBelow;

  void showPopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPushButton* fFooter = nullptr;
};

}  // namespace app

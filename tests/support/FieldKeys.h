// Keys as a keyboard gives them: after a click on a field they go to the widget that holds the
// focus. For an editable combo box that is the box, not its line; the box hands them on.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace qttest {

// Clicks the middle of the field (a combo box's line for an editable box) and answers the widget
// the keyboard's keys then go to, or nullptr when the field did not take the focus.
inline QWidget* ClickIntoField(QWidget* field) {
  auto* box = qobject_cast<QComboBox*>(field);
  QWidget* target = box && box->lineEdit() ? box->lineEdit() : field;
  QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
  if (!QTest::qWaitFor([&] { return field->hasFocus(); })) return nullptr;
  return QApplication::focusWidget();
}

}  // namespace qttest

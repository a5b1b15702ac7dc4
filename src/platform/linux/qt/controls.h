// A dialog's child controls as Qt widgets that report to the forms layer and let it decide:
// a scroll bar turns every user action into a request code and shows only the position the
// program sets; an option button is checked only by the program; a push button is drawn by
// its listener. DialogKeyboard gives a form the keyboard of a Windows dialog.
#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace halvo::platform::qt {

// A scroll bar whose actions come to `report` as SB_* codes with the tracked position.
class RequestScrollBar final : public QScrollBar {
 public:
  using Report = std::function<void(int code, int trackPosition)>;
  RequestScrollBar(Qt::Orientation orientation, QWidget* parent, Report report);
  // What the program decided; the thumb shows nothing else.
  void SetState(int min, int max, int position, int page = 0);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }

 private:
  void OnAction(int action);
  Report report_;
  int position_ = 0;
};

// An option button that a click reports without checking it.
class OptionButton final : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override {}
};

// A push button painted by its listener (OnDrawItem), as an owner-drawn Windows button.
class OwnerDrawnButton final : public QAbstractButton {
 public:
  OwnerDrawnButton(QWidget* parent, WindowListener* listener);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WindowListener* listener_;
};

// One control as the dialog keyboard sees it.
struct DialogControl {
  QWidget* widget = nullptr;
  WindowListener* listener = nullptr;
  ControlKind kind = ControlKind::kPushButton;
  unsigned id = 0;
  bool tabStop = false;
  bool groupStart = false;
  QChar accessKey;  // upper case, from the '&' in its text; null when none
};

// Tab and Shift+Tab between tab stops in creation order, arrows within a group (a scroll bar
// keeps them), access keys with or without Alt, Enter without Shift, Ctrl or Alt for the
// control with id 1; Escape does nothing. Watches the form and each control.
class DialogKeyboard final : public QObject {
 public:
  explicit DialogKeyboard(QWidget& form);
  void Add(const DialogControl& control);
  void Remove(QWidget* widget);
  void SetTabStop(QWidget* widget, bool tabStop);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool OnKey(const QKeyEvent& key);
  std::size_t Focused() const;  // index of the focused control, or npos
  void Tab(bool backwards);
  void MoveInGroup(std::size_t from, bool backwards);
  // Focuses and presses a control as its access key does.
  void Press(const DialogControl& control);

  QWidget& form_;
  std::vector<DialogControl> controls_;
};

// The access key a control's text marks with '&' ("&&" is a plain ampersand).
QChar AccessKey(std::string_view text);

}  // namespace halvo::platform::qt

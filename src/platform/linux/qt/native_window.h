// A form's window as a Qt widget (a dialog, framed by the window manager): it hands its events
// to a WindowListener. Also the canvas that paints through a QPainter.
#pragma once

#include <QPainter>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/linux/desktop.h"
#include "platform/linux/qt/canvas.h"
#include "platform/linux/qt/controls.h"
#include "platform/platform.h"

namespace halvo::platform::qt {

class NativeWindow final : public QWidget, public FormWindow {
 public:
  NativeWindow(const WindowParams& params, WindowListener* listener);

  xcb_window_t XId() override { return static_cast<xcb_window_t>(winId()); }
  void SetTitle(std::string_view title) override;
  bool Visible() const override { return isVisible(); }
  void Show(bool maximized) override;
  // To the top of its layer; a window the user minimised is restored first, as it has no
  // taskbar entry to come back by.
  void BringToFront();
  void Hide() override { hide(); }
  QPoint Position() const override { return frameGeometry().topLeft(); }
  QSize Size() const override { return size(); }
  void MoveTo(QPoint position) override { move(position); }
  void SetGeometry(const QRect& geometry) override;
  void Invalidate() override { update(); }
  void Activate() override { activateWindow(); }

  DialogKeyboard& Keyboard() { return keyboard_; }
  // Makes a child control, shown, in the dialog keyboard's order; null for an unknown kind.
  // The window owns it.
  QWidget* AddControl(const ControlParams& params, WindowListener* listener);
  // Called each time the window has been mapped after a Show (the window manager has it).
  void OnMapped(std::function<void()> onMapped) { onMapped_ = std::move(onMapped); }
  // The window's own scroll bars; a bar whose page covers its range is hidden.
  void SetScrollBars(const ScrollState& horizontal, const ScrollState& vertical);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReportBounds();
  void PlaceScrollBars();
  // Moves the window onto a monitor where its place is on none (monitors.h).
  void KeepOnAMonitor();

  WindowListener* listener_;
  std::function<void()> onMapped_;
  bool mapPending_ = false;
  DialogKeyboard keyboard_{*this};
  RequestScrollBar horizontal_;
  RequestScrollBar vertical_;
};

}  // namespace halvo::platform::qt

// A form's window as a Qt widget (a dialog, framed by the window manager): it hands its events
// to a WindowListener. Also the canvas that paints through a QPainter.
#pragma once

#include <QPainter>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/linux/linux_controls.h"
#include "platform/linux/linux_form_window.h"
#include "platform/platform.h"

namespace halvo::platform::x11 {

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

// Paints through a QPainter as GDI would: no smoothing, pens centred on the outline.
class QtCanvas final : public Canvas {
 public:
  // With `clearKey`, paint of that colour leaves its pixels transparent, as a colour key makes
  // them: a picture with per-pixel alpha keeps the keyed window's rule.
  explicit QtCanvas(QPainter& painter, std::optional<Color> clearKey = std::nullopt)
      : painter_(painter), clearKey_(clearKey) {}
  void FillRect(const Rect& r, Color color) override;
  void Ellipse(const Rect& box, const Pen& pen, Color brush) override;
  void Rectangle(const Rect& box, const Pen& pen, Color brush) override;
  void GroupFrame(const Rect& bounds, std::string_view caption, const FontSpec& font,
                  Color face) override;
  void ButtonFace(const Rect& bounds, bool pressed, bool isDefault, bool focused) override;
  void Polyline(const std::vector<Point>& points, const Pen& pen) override;
  void Text(int left, const Rect& bounds, std::string_view text, const FontSpec& font) override;

 private:
  void Outline(const Pen& pen, Color brush);
  // Fills, then strokes, the figure that `draw` draws with the current pen and brush.
  void Figure(const Pen& pen, Color brush, const std::function<void()>& draw);
  QPainter::CompositionMode ModeFor(Color color) const;
  QPainter& painter_;
  std::optional<Color> clearKey_;
};

QColor ToQColor(Color color);
QFont ToQFont(const FontSpec& font);

}  // namespace halvo::platform::x11

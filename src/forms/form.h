// TForm: a top-level window of the program, owned by the application window.
//
// Rules the program relies on:
// - The native window is created on first use of Handle(); a transparent-colour form is made
//   layered with its colour key right after creation, a stay-on-top form topmost.
// - Left, Top and the client size are cached; setting one that differs moves the window at
//   once (one SetWindowPos without z-order change or activation), setting an equal one does
//   nothing.
// - Close() asks the form, runs OnClose with the action caHide and then, for the main form,
//   terminates the application; any other form is hidden.
// - OnShow runs when the form goes from hidden to visible, before the window is shown.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/form_description.h"
#include "forms/object.h"
#include "forms/shape.h"
#include "forms/timer.h"
#include "forms/tray_icon.h"
#include "platform/platform.h"

namespace halvo::forms {

class TApplication;

enum class TCloseAction { caNone, caHide };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

// A form's published handlers, by name, for binding descriptions to them.
struct THandlerTable {
  std::map<std::string, TNotifyEvent, std::less<>> notify;
  std::map<std::string, TCloseEvent, std::less<>> close;
  std::map<std::string, TMouseEvent, std::less<>> mouse;
};

class TForm : public TObject, private platform::WindowListener {
 public:
  TForm(TApplication& app, const FormDescription& description);
  ~TForm() override;

  TApplication& Application() const { return app_; }

  platform::WindowId Handle();
  bool HandleAllocated() const { return handle_ != platform::kNoWindow; }

  const std::string& Caption() const { return caption_; }
  int Left() const { return left_; }
  void SetLeft(int left);
  int Top() const { return top_; }
  void SetTop(int top);
  int Width() const { return clientWidth_ + frameWidth_; }
  int Height() const { return clientHeight_ + frameHeight_; }
  // How far the client area is scrolled (auto-scrolling forms).
  platform::Point ScrollOffset() const { return scroll_; }
  int ClientWidth() const { return clientWidth_; }
  void SetClientWidth(int width);
  int ClientHeight() const { return clientHeight_; }
  void SetClientHeight(int height);
  TColor Color() const { return color_; }
  TFormStyle FormStyle() const { return formStyle_; }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show();
  void Hide() { SetVisible(false); }
  void Close();
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState state);

  // Registers a native child control (made with the form's native window).
  void AddWinControl(TWinControl& control) { winControls_.push_back(&control); }
  void RemoveWinControl(TWinControl& control) { std::erase(winControls_, &control); }
  // The form's font.
  platform::FontSpec Font() const;
  // Scales a design length by the display's text height.
  int Scale(int designLength) const;

  // `watcher` runs each time the form is about to be shown (as a component hooking the
  // window's show message would see it).
  void AddShowWatcher(std::function<void()> watcher) {
    showWatchers_.push_back(std::move(watcher));
  }

  // Runs OnCreate; an error in it is shown in the standard error box and ends it there.
  void DoCreate();
  // Destroys the native window, if any.
  void DestroyHandle();

 protected:
  // Loads the description; called by the derived form once its components exist.
  void Load(const THandlerTable& handlers);
  void AddControl(TGraphicControl& control) { controls_.push_back(&control); }
  void AddTimer(TTimer& timer) { timers_.push_back(&timer); }
  void AddPopupMenu(TPopupMenu& menu) { popupMenus_.push_back(&menu); }
  void AddTrayIcon(TCoolTrayIcon& trayIcon) { trayIcons_.push_back(&trayIcon); }
  // Repaints the client area.
  void Invalidate();
  // The WM_HOTKEY message handler; `id` is the hot key's id.
  virtual void WMHotKey(int /*id*/) {}

 private:
  void CreateHandle();
  void UpdateBounds();
  void AlignControls();
  TGraphicControl& FindControl(std::string_view name) const;
  TWinControl& FindWinControl(std::string_view name) const;
  void LoadControl(const ControlDescription& c, const THandlerTable& handlers);
  int TabKey(const ControlDescription& c) const;
  // The control's bounds in the form's client area, scaled.
  platform::Rect PlaceControl(const ControlDescription& c) const;
  // The graphic control under a client point that takes mouse releases, topmost first.
  TGraphicControl* ControlAt(platform::Point at) const;
  void CreateChildControls();
  // Auto-scrolling: the controls' unscrolled places, the range they need, and the offset.
  void RememberHomes();
  platform::Point ContentExtent() const;
  void UpdateScrollBars();
  void ApplyScroll();
  TTimer& FindTimer(std::string_view name) const;
  TPopupMenu& FindPopupMenu(std::string_view name) const;
  TCoolTrayIcon& FindTrayIcon(std::string_view name) const;

  void OnPaint(platform::Canvas& canvas, int clientWidth, int clientHeight) override;
  void OnCloseRequest() override;
  void OnHotKey(int id) override;
  void OnActivate(bool active) override;
  void OnMouseDown(int button, platform::Point at) override;
  void OnMouseUp(int button, platform::Point at) override;
  void OnWindowScroll(bool vertical, int code, int trackPosition) override;
  void OnBoundsChanged(const platform::Rect& bounds, int clientWidth, int clientHeight) override;

  TApplication& app_;
  const FormDescription& description_;
  platform::WindowId handle_ = platform::kNoWindow;
  std::string caption_;
  TFormStyle formStyle_;
  TColor color_;
  int left_;
  int top_;
  int clientWidth_;
  int clientHeight_;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  bool visible_ = false;
  TWindowState windowState_ = TWindowState::wsNormal;
  std::vector<TGraphicControl*> controls_;
  std::vector<TTimer*> timers_;
  std::vector<TWinControl*> winControls_;
  TGraphicControl* captured_ = nullptr;  // holds the left button until its release
  platform::WindowId activeControl_ = platform::kNoWindow;
  int textHeight_ = 13;
  std::vector<std::pair<TGraphicControl*, platform::Rect>> graphicHomes_;
  std::vector<std::pair<TWinControl*, platform::Rect>> winHomes_;
  platform::Point scroll_;
  platform::Point appliedScroll_;
  platform::Point baseFrame_;  // the frame without scroll bars
  std::vector<TPopupMenu*> popupMenus_;
  std::vector<TCoolTrayIcon*> trayIcons_;
  std::vector<std::function<void()>> showWatchers_;
  TNotifyEvent onCreate_;
  TNotifyEvent onShow_;
  TCloseEvent onClose_;
};

}  // namespace halvo::forms

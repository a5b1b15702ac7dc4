#include "platform/linux/platform.h"

#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStyle>
#include <cstdlib>
#include <functional>

#include "platform/linux/posix/system.h"
#include "platform/linux/x11/overlay.h"

namespace halvo::platform {
namespace {

constexpr unsigned kErrorAlreadyExists = 183;
// The guard's handle when the instance holds its selection but no lock file: a lock file's
// handle is its descriptor + 1, and descriptors 0 to 2 are never ours.
constexpr HandleId kSelectionOnly = 1;

// The help viewer answers to the name of the one the program binds on Windows.
constexpr HandleId kHelpLibrary = 1;
constexpr EntryId kHelpEntry = 1;
constexpr IconId kProgramIcon = 1;

}  // namespace

LinuxPlatform::LinuxPlatform(DesktopKind desktop) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  x11_ = std::make_unique<x11::Connection>(x11->connection());
  if (!x11_->Connected())
    throw std::runtime_error("cannot open a second connection to the display");
  if (!x11_->HasShape()) Warn("the X server has no XShape: the ring is drawn without a hole");
  // A compositing manager that starts or stops changes how the overlays are made.
  x11_->OnCompositorChange([this] {
    const bool blended = x11_->BlendOverlays();
    for (auto& [id, window] : windows_) {
      if (window.kind == WindowKind::kPopup) {
        static_cast<RingWindow*>(window.form.get())->SetBlended(blended);
      }
    }
    restackNeeded_ = true;
    TickSoon();
  });
  Desktop::Handlers handlers{
      .hotKey =
          [this](int id) {
            auto it = hotKeyWindows_.find(id);
            if (it == hotKeyWindows_.end()) return;
            if (WindowListener* listener = ListenerOf(it->second)) listener->OnHotKey(id);
          },
      .placeRing = [this] { TickSoon(); },
  };
  switch (desktop) {
    case DesktopKind::kGnomeWayland:
      desktop_ = gnome::MakeDesktop(std::move(handlers));
      break;
    case DesktopKind::kKdeWayland:
      desktop_ = kde::MakeDesktop(std::move(handlers));
      break;
    default:
      desktop_ = x11::MakeDesktop(*x11_, std::move(handlers));
  }
  tray_ = std::make_unique<qt::TrayAndMenus>(*desktop_, boxes_);
  endings_ = std::make_unique<qt::SessionEndings>([this] { return ApplicationListener(); },
                                                  [this] { PostQuit(0); });
}

// Keys as Windows names them (virtual-key codes and MOD_* flags), as the program asks for them.
bool LinuxPlatform::RegisterHotKey(WindowId window, int id, unsigned modifiers, unsigned key) {
  const bool letter = key >= 'A' && key <= 'Z';
  const bool digit = key >= '0' && key <= '9';
  if (!letter && !digit) return false;
  const std::uint32_t keysym = letter ? key - 'A' + 'a' : key;  // Latin keysyms are ASCII
  std::uint16_t mask = 0;
  if (modifiers & kModControl) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & kModAlt) mask |= XCB_MOD_MASK_1;
  if (modifiers & kModShift) mask |= XCB_MOD_MASK_SHIFT;
  if (!desktop_->GrabHotKey(id, mask, keysym)) return false;
  hotKeyWindows_[id] = window;
  return true;
}

bool LinuxPlatform::UnregisterHotKey(WindowId, int id) {
  if (!hotKeyWindows_.erase(id)) return false;
  desktop_->ReleaseHotKey(id);
  return true;
}

LinuxPlatform::~LinuxPlatform() {
  endings_.reset();
  windows_.clear();  // overlays go before their connection
}

WindowListener* LinuxPlatform::ApplicationListener() {
  for (auto& [id, window] : windows_) {
    if (window.kind == WindowKind::kApplication) return window.listener;
  }
  return nullptr;
}

bool LinuxPlatform::IsOverlay(WindowId window) {
  const Window* w = Find(window);
  return w != nullptr && w->kind == WindowKind::kPopup;
}

LinuxPlatform::Window* LinuxPlatform::Find(WindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

FormWindow* LinuxPlatform::Form(WindowId window) {
  Window* w = Find(window);
  return w != nullptr ? w->form.get() : nullptr;
}

qt::NativeWindow* LinuxPlatform::Dialog(WindowId window) {
  Window* w = Find(window);
  return w != nullptr && w->kind == WindowKind::kDialog
             ? static_cast<qt::NativeWindow*>(w->form.get())
             : nullptr;
}

WindowListener* LinuxPlatform::ListenerOf(WindowId window) {
  Window* w = Find(window);
  return w != nullptr ? w->listener : nullptr;
}

QWidget* LinuxPlatform::Control(WindowId window) {
  Window* w = Find(window);
  return w != nullptr ? w->control.data() : nullptr;
}

// One instance per user and X display: the lock file, and a selection on the display, which
// every start meets whatever its environment says of the runtime folder.
MutexResult LinuxPlatform::CreateNamedMutex(std::string_view name) {
  const posix::UserEnvironment env = posix::CurrentEnvironment();
  const std::vector<std::string> folders = posix::InstanceLockFolders(env);
  const posix::InstanceLock lock = posix::TakeInstanceLock(folders, InstanceLockName(env, name));
  if (lock.held) return {1, kErrorAlreadyExists};
  if (!x11_->ClaimSelection(posix::InstanceSelectionName(env, name))) {
    if (lock.fd >= 0) close(lock.fd);
    return {1, kErrorAlreadyExists};
  }
  if (!desktop_->ClaimInstance()) {
    x11_->ReleaseSelection();
    if (lock.fd >= 0) close(lock.fd);
    return {1, kErrorAlreadyExists};
  }
  if (lock.fd < 0) {
    Warn("no safe folder for the single-instance lock (" + folders.back() +
         " belongs to another user or others may write to it); the display's selection "
         "keeps a second instance away");
    return {kSelectionOnly, 0};
  }
  return {static_cast<HandleId>(lock.fd) + 1, 0};
}

void LinuxPlatform::CloseHandle(HandleId handle) {
  if (handle == 0) return;
  x11_->ReleaseSelection();
  desktop_->ReleaseInstance();
  if (handle > kSelectionOnly) close(static_cast<int>(handle - 1));
}

bool LinuxPlatform::BindLayeredWindows() {
  return x11_->HasShape();
}

int LinuxPlatform::TextHeight(const FontSpec& font) {
  const QFontMetrics metrics(qt::ToQFont(font));
  return metrics.ascent() + metrics.descent();
}

WindowId LinuxPlatform::CreateNativeWindow(const WindowParams& params, WindowListener* listener) {
  const WindowId id = ++lastWindow_;
  Window window{params.kind, listener, nullptr, 0};
  if (params.kind == WindowKind::kPopup) {
    // No window manager decorates, moves or lists it, and no toolkit hears of its moves.
    window.form = desktop_->CreateRing(params, listener);
  } else if (params.kind == WindowKind::kDialog) {
    auto widget = std::make_unique<qt::NativeWindow>(params, listener);
    widget->setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // A window manager drops the states of a hidden window: asked again at every showing.
    widget->OnMapped([this, id] { AnnounceStates(id); });
    // NOTE: only now, as Qt makes a new X window when the flags change: the native window is
    // made at once, so that its first showing is seen.
    widget->XId();
    window.form = std::move(widget);
  }
  windows_.emplace(id, std::move(window));
  return id;
}

void LinuxPlatform::DestroyWindow(WindowId window) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    it = it->first.first == window ? timers_.erase(it) : std::next(it);
  }
  if (tracking_.window == window) KillTimer(window, tracking_.id);
  if (QWidget* control = Control(window)) {
    if (qt::NativeWindow* form = Dialog(Find(window)->parent)) form->Keyboard().Remove(control);
    delete control;
  }
  windows_.erase(window);
}

void LinuxPlatform::SetWindowCaption(WindowId window, std::string_view text) {
  if (FormWindow* w = Form(window)) w->SetTitle(text);
  if (const Window* w = Find(window); w != nullptr && w->kind == WindowKind::kApplication) {
    boxes_.SetCaption(text);
  }
}

bool LinuxPlatform::ShowWindow(WindowId window, ShowCommand command) {
  FormWindow* w = Form(window);
  if (w == nullptr) return false;
  const bool wasVisible = w->Visible();
  switch (command) {
    case ShowCommand::kHide:
    case ShowCommand::kMinimize:
    case ShowCommand::kShowMinimized:
    case ShowCommand::kShowMinNoActive:
      w->Hide();
      break;
    default:
      w->Show(command == ShowCommand::kShowMaximized);
      restackNeeded_ = true;
      if (IsOverlay(window)) TickSoon();
      // As on Windows, showing a framed window this way also activates it.
      if (Dialog(window) != nullptr && command != ShowCommand::kShowNoActivate) w->Activate();
      break;
  }
  x11_->Flush();
  return wasVisible;
}

bool LinuxPlatform::SetWindowPos(WindowId window, WindowId insertAfter, int x, int y, int cx,
                                 int cy, unsigned flags) {
  Window* found = Find(window);
  if (found == nullptr) return false;
  if (found->control != nullptr) {
    found->control->setGeometry(x, y, cx, cy);
    return true;
  }
  FormWindow* w = found->form.get();
  if (w == nullptr) return false;
  const bool zOrder = (flags & kPosNoZOrder) == 0;
  const bool dialog = found->kind == WindowKind::kDialog;
  if (dialog && zOrder && (insertAfter == kInsertTopMost || insertAfter == kInsertNoTopMost)) {
    SetStayOnTop(*found, insertAfter == kInsertTopMost);
  }
  const bool move = (flags & kPosNoMove) == 0;
  const QPoint position = move ? QPoint(x, y) : w->Position();
  // The forms layer passes the size with every move: only a new size is a resize.
  if ((flags & kPosNoSize) == 0 && QSize(cx, cy) != w->Size()) {
    w->SetGeometry(QRect(position, QSize(cx, cy)));
    // The tick centres the ring on the pointer, which may be resting.
    if (found->kind == WindowKind::kPopup) TickSoon();
  } else if (move && tracking_.ticking) {
    // Once per tick: the tick sets left and top one by one.
    tracking_.moved[window] = position;
  } else if (move && position != w->Position()) {
    w->MoveTo(position);
  }
  if (dialog && w->Visible()) {
    // To the top of its layer, and active unless asked otherwise, as on Windows.
    if (zOrder) static_cast<qt::NativeWindow*>(w)->BringToFront();
    if ((flags & kPosNoActivate) == 0) w->Activate();
  }
  if (zOrder && insertAfter == kInsertTopMost && w->Visible() && restackNeeded_ &&
      w->XId() != XCB_NONE) {
    // Raised only when another window may have come over it since the last raise.
    x11_->Raise(w->XId());
    restackNeeded_ = false;
  }
  return true;
}

// What Windows keeps in a dialog's styles, a window manager hears as states: no taskbar
// entry of its own (as an owned window on Windows) and, while stay-on-top, above the others.
void LinuxPlatform::AnnounceStates(WindowId window) {
  Window* w = Find(window);
  if (w == nullptr || w->form == nullptr) return;
  x11_->ChangeWmState(w->form->XId(), true, "SKIP_TASKBAR", "SKIP_PAGER");
  if (w->exStyle & kExTopMost) x11_->ChangeWmState(w->form->XId(), true, "ABOVE");
}

std::uint32_t LinuxPlatform::GetExStyle(WindowId window) {
  const Window* w = Find(window);
  return w != nullptr ? w->exStyle : 0;
}

void LinuxPlatform::SetExStyle(WindowId window, std::uint32_t exStyle) {
  if (Window* w = Find(window)) w->exStyle = exStyle;
}

// Only the borderless forms, the overlays, are keyed: no dialog asks for it.
bool LinuxPlatform::SetLayeredColorKey(WindowId window, Color key) {
  Window* w = Find(window);
  if (w == nullptr || w->kind != WindowKind::kPopup || !x11_->HasShape()) return false;
  static_cast<RingWindow*>(w->form.get())->SetColorKey(key);
  return true;
}

void LinuxPlatform::Invalidate(WindowId window) {
  if (FormWindow* w = Form(window)) w->Invalidate();
  if (IsOverlay(window)) TickSoon();
}

bool LinuxPlatform::SetForegroundWindow(WindowId window) {
  FormWindow* w = Form(window);
  if (w == nullptr) return false;
  w->Activate();
  return true;
}

std::vector<TopLevelWindow> LinuxPlatform::TopLevelWindows() {
  WindowId application = kNoWindow;
  std::map<xcb_window_t, std::pair<WindowId, const Window*>> forms;
  for (const auto& [id, window] : windows_) {
    if (window.kind == WindowKind::kApplication) application = id;
    if (window.form && window.form->Visible()) forms[window.form->XId()] = {id, &window};
  }
  std::vector<TopLevelWindow> order;
  const std::vector<xcb_window_t> stacking = x11_->RootChildren();
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    if (auto found = forms.find(*it); found != forms.end()) {
      order.push_back({found->second.first, application, found->second.second->exStyle});
    }
  }
  return order;
}

// The tick takes the follower's last sight, which it keeps up to date without a round trip;
// anything else (a menu popping up at a press that came right after a jump) asks the server.
bool LinuxPlatform::GetCursorPos(Point& pos) {
  if (!tracking_.ticking) {
    const QPoint at = QCursor::pos();
    pos = {at.x(), at.y()};
    return true;
  }
  const std::optional<Point> at = desktop_->Pointer();
  if (!at) return false;
  pos = *at;
  return true;
}

bool LinuxPlatform::SetTimer(WindowId window, unsigned id, unsigned ms, TimerKind kind) {
  Window* w = Find(window);
  if (w == nullptr) return false;
  if (kind == TimerKind::kPointerTracking) {
    StartTracking(window, id);
    return true;
  }
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(static_cast<int>(ms));
  WindowListener* listener = w->listener;
  QObject::connect(timer.get(), &QTimer::timeout, &context_, [this, listener, id] {
    listener->OnTimer(id);
    x11_->Flush();
  });
  timer->start();
  timers_[{window, id}] = std::move(timer);
  return true;
}

void LinuxPlatform::KillTimer(WindowId window, unsigned id) {
  timers_.erase({window, id});
  if (tracking_.window == window && tracking_.id == id) {
    tracking_.window = kNoWindow;
    desktop_->StopFollowing();
  }
}

// The tick places the overlays and keeps them on top; between ticks the follower keeps the
// overlays it moves (and the timer's own window) where the tick put them relative to the
// pointer. The tick runs again when another window may have come over them, and when their
// size, shape or visibility changes (TickSoon).
void LinuxPlatform::StartTracking(WindowId window, unsigned id) {
  tracking_.window = window;
  tracking_.id = id;
  desktop_->StartFollowing(
      [this] {
        restackNeeded_ = true;
        RunTick();
      },
      [this] { RepairOverlays(); });
  TickSoon();  // the first tick puts the ring on the pointer at once
}

// Another client unmapped an overlay, or took it from the root: each is put back as the
// program has it, and on top.
void LinuxPlatform::RepairOverlays() {
  for (auto& [id, window] : windows_) {
    if (window.kind == WindowKind::kPopup) static_cast<RingWindow*>(window.form.get())->Repair();
  }
  restackNeeded_ = true;
  RunTick();
}

// The tick keeps the overlays (the ring) centred and on top: a change of their size, shape or
// visibility, with the pointer resting, is followed by one tick however many came together.
void LinuxPlatform::TickSoon() {
  if (tracking_.window == kNoWindow || tracking_.ticking || tracking_.tickQueued) return;
  tracking_.tickQueued = true;
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        tracking_.tickQueued = false;
        RunTick();
      },
      Qt::QueuedConnection);
}

void LinuxPlatform::RunTick() {
  Window* w = Find(tracking_.window);
  if (w == nullptr || w->listener == nullptr) return;
  tracking_.ticking = true;
  w->listener->OnTimer(tracking_.id);
  tracking_.ticking = false;
  tracking_.moved.emplace(tracking_.window, std::nullopt);
  for (const auto& [id, position] : tracking_.moved) {
    FormWindow* moved = Form(id);
    if (moved == nullptr) continue;
    if (position) moved->MoveTo(*position);
    if (IsOverlay(id)) static_cast<RingWindow*>(moved)->FollowPointer();
  }
  tracking_.moved.clear();
  x11_->Flush();
  x11_->Pump();
}

bool LinuxPlatform::WaitAndDispatch() {
  if (!quit_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return !quit_;
}

void LinuxPlatform::PostQuit(int) {
  quit_ = true;
  // A menu or a message box still open would hold the end until someone closed it.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  qt::MessageBoxes::CloseAll();
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

void LinuxPlatform::ProcessPendingMessages() {
  QCoreApplication::processEvents();
}

int LinuxPlatform::ShowMessageBox(WindowId, std::string_view text, std::string_view caption,
                                  unsigned style) {
  boxes_.Show(text, caption, style & 0xF0);
  return 1;  // OK
}

std::string LinuxPlatform::ExeName() {
  return posix::ProgramFile();
}

unsigned LinuxPlatform::DriveType(std::string_view root) {
  return posix::IsOnRemovableDevice(std::string(root)) ? kDriveRemovable : kDriveFixed;
}

std::optional<std::string> LinuxPlatform::SpecialFolderPath(SpecialFolder) {
  const std::optional<std::string> home = posix::ConfigHome(posix::CurrentEnvironment());
  if (!home && !toldNoHome_) {
    toldNoHome_ = true;
    Warn(
        "no place for the settings: neither XDG_CONFIG_HOME nor HOME is set and the account "
        "has no home folder; running with the default settings");
  }
  return home;
}

bool LinuxPlatform::DirectoryExists(std::string_view path) {
  return posix::IsFolder(path);
}

// XDG: a program's folder under the configuration home is made with any missing parents.
void LinuxPlatform::CreateFolder(std::string_view path) {
  posix::MakeFolders(path);
}

bool LinuxPlatform::FileExists(std::string_view path) {
  return posix::IsFile(path);
}

// The settings are read at start and before each store: the time to clear what a save cut
// short left.
std::optional<std::string> LinuxPlatform::ReadFileContents(std::string_view path) {
  posix::RemoveLeftoverTemporaries(std::string(path));
  return posix::ReadRegularFile(std::string(path));
}

bool LinuxPlatform::ReplaceFileContents(std::string_view path, std::string_view contents) {
  return posix::ReplaceWholeFile(std::string(path), contents);
}

long LinuxPlatform::CallDwmIsCompositionEnabled(EntryId, bool& enabled) {
  enabled = false;
  return kSFalse;
}

// The tray icon and the menus, their owners known by window.

IconId LinuxPlatform::ProgramIcon() {
  return kProgramIcon;
}

bool LinuxPlatform::NotifyIcon(TrayAction action, WindowId window, unsigned id, IconId,
                               std::string_view tip) {
  return tray_->NotifyIcon(action, {window, id}, ListenerOf(window), tip);
}

MenuId LinuxPlatform::CreatePopupMenu() {
  return tray_->CreatePopupMenu();
}

void LinuxPlatform::AppendMenuItem(MenuId menu, unsigned id, std::string_view text) {
  tray_->AppendMenuItem(menu, id, text);
}

void LinuxPlatform::AppendMenuSeparator(MenuId menu) {
  tray_->AppendMenuSeparator(menu);
}

void LinuxPlatform::DestroyMenu(MenuId menu) {
  tray_->DestroyMenu(menu);
}

bool LinuxPlatform::TrackPopupMenu(MenuId menu, unsigned, int x, int y, WindowId owner) {
  return tray_->TrackPopupMenu(menu, x, y, ListenerOf(owner));
}

void LinuxPlatform::SetTrayMenu(WindowId window, unsigned id, MenuId menu, WindowId owner) {
  tray_->SetTrayMenu({window, id}, menu, ListenerOf(owner));
}

// Help pages, asked for as on Windows.

HandleId LinuxPlatform::LoadRuntimeLibrary(std::string_view name) {
  return name == "HHCtrl.ocx" ? kHelpLibrary : 0;
}

EntryId LinuxPlatform::FindEntry(HandleId library, std::string_view name) {
  return library == kHelpLibrary && name == "HtmlHelpA" ? kHelpEntry : 0;
}

void LinuxPlatform::CallHtmlHelp(EntryId entry, WindowId, std::string_view location, unsigned,
                                 std::uintptr_t) {
  if (entry == kHelpEntry) help_.Open(location, ExeName());
}

// A dialog's child controls, known by window id as the forms layer keeps them.

WindowId LinuxPlatform::CreateControl(WindowId parent, const ControlParams& params,
                                      WindowListener* listener) {
  qt::NativeWindow* form = Dialog(parent);
  if (form == nullptr) return kNoWindow;
  QWidget* control = form->AddControl(params, listener);
  if (control == nullptr) return kNoWindow;
  const WindowId id = ++lastWindow_;
  Window window{WindowKind::kHidden, listener, nullptr, 0};
  window.control = control;
  window.parent = parent;
  windows_.emplace(id, std::move(window));
  return id;
}

void LinuxPlatform::SetScrollBar(WindowId control, int min, int max, int position) {
  if (auto* bar = dynamic_cast<qt::RequestScrollBar*>(Control(control))) {
    bar->SetState(min, max, position);
  }
}

void LinuxPlatform::SetChecked(WindowId control, bool checked) {
  if (auto* option = dynamic_cast<QAbstractButton*>(Control(control))) {
    option->setChecked(checked);
  }
}

void LinuxPlatform::SetTabStop(WindowId control, bool tabStop) {
  Window* w = Find(control);
  if (w == nullptr || w->control == nullptr) return;
  if (qt::NativeWindow* form = Dialog(w->parent)) form->Keyboard().SetTabStop(w->control, tabStop);
}

WindowId LinuxPlatform::GetFocus() {
  const QWidget* active = QApplication::focusWidget();
  for (const auto& [id, window] : windows_) {
    const QWidget* control = window.control;
    if (control == nullptr) continue;
    // A window that has just been deactivated still names the control that had the focus.
    if (control == (active != nullptr ? active : control->window()->focusWidget())) return id;
  }
  return kNoWindow;
}

void LinuxPlatform::SetFocus(WindowId window) {
  if (QWidget* control = Control(window)) control->setFocus(Qt::OtherFocusReason);
}

void LinuxPlatform::SetWindowIcon(WindowId window, IconId icon) {
  if (qt::NativeWindow* form = Dialog(window); form != nullptr && icon != 0) {
    form->setWindowIcon(tray_->ProgramIcon());
  }
}

void LinuxPlatform::SetWindowScrollBars(WindowId window, const ScrollState& horizontal,
                                        const ScrollState& vertical) {
  if (qt::NativeWindow* form = Dialog(window)) form->SetScrollBars(horizontal, vertical);
}

int LinuxPlatform::ScrollBarSize() {
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// NOTE: a new Qt window flag would make Qt create a new X window: the state is asked for.
void LinuxPlatform::SetStayOnTop(Window& dialog, bool onTop) {
  if (((dialog.exStyle & kExTopMost) != 0) == onTop) return;
  dialog.exStyle = onTop ? dialog.exStyle | kExTopMost : dialog.exStyle & ~kExTopMost;
  if (dialog.form->Visible()) x11_->ChangeWmState(dialog.form->XId(), onTop, "ABOVE");
}

}  // namespace halvo::platform

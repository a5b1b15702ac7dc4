#include "platform/linux/linux_platform.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/linux/linux_overlay.h"
#include "platform/linux/linux_system.h"

namespace halvo::platform::x11 {
namespace {

constexpr unsigned kErrorAlreadyExists = 183;
// The guard's handle when the instance holds its selection but no lock file: a lock file's
// handle is its descriptor + 1, and descriptors 0 to 2 are never ours.
constexpr HandleId kSelectionOnly = 1;

int signalPipe[2] = {-1, -1};

// NOTE: never blocks: a burst of signals fills the pipe, and one byte waiting is enough.
void OnTermination(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!write(signalPipe[1], &byte, 1);
  errno = saved;
}

// The platform whose settings are stored if the process is ended under it.
LinuxPlatform* storeAtExit = nullptr;

void StoreAtExit() {
  if (storeAtExit != nullptr) storeAtExit->StoreBeforeExit();
}

// The session manager's last word (Die) comes to the application as a quit event.
class QuitFilter : public QObject {
 public:
  explicit QuitFilter(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Quit) return false;
    onQuit_();
    return true;
  }

 private:
  std::function<void()> onQuit_;
};

}  // namespace

void Warn(const std::string& text) {
  std::fprintf(stderr, "halvo5: %s\n", text.c_str());
}

LinuxPlatform::LinuxPlatform(DesktopKind desktop) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  x11_ = std::make_unique<X11Connection>(x11->connection());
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
            if (Window* w = Find(it->second); w != nullptr && w->listener != nullptr) {
              w->listener->OnHotKey(id);
            }
          },
      .placeRing = [this] { TickSoon(); },
  };
  switch (desktop) {
    case DesktopKind::kGnomeWayland:
      desktop_ = MakeGnomeDesktop(std::move(handlers));
      break;
    case DesktopKind::kKdeWayland:
      desktop_ = MakeKdeDesktop(std::move(handlers));
      break;
    default:
      desktop_ = MakeX11Desktop(*x11_, std::move(handlers));
  }
  WatchEndings();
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
  storeAtExit = nullptr;
  qApp->removeEventFilter(quitFilter_.get());
  windows_.clear();  // overlays go before their connection
}

// Every way the program can be ended keeps the settings: a signal closes it as Exit does; the
// session manager's checkpoint stores them and its end stores them and ends the program; a
// lost display, which ends the process at once, stores them on the way out.
void LinuxPlatform::WatchEndings() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) == 0) {
    struct sigaction action {};
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    signalNotifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, &context_,
                     [this] { OnSignal(); });
  }
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &context_, [this](QSessionManager&) {
    if (WindowListener* app = ApplicationListener()) app->OnSaveSession();
  });
  quitFilter_ = std::make_unique<QuitFilter>([this] {
    if (WindowListener* app = ApplicationListener()) app->OnEndSession(true);
  });
  qApp->installEventFilter(quitFilter_.get());
  storeAtExit = this;
  static const bool registered = std::atexit(StoreAtExit) == 0;
  (void)registered;
}

// SIGTERM, SIGINT and SIGHUP (the terminal closed) ask the program to close, as a close request
// to its window does. A close that could not store keeps the program running with its box up;
// the next signal ends it all the same, as the end of a session does: it stores if it can,
// quietly, and closes every box, so that `kill` and session managers can always end it. Signals
// that came together count as that second one.
void LinuxPlatform::OnSignal() {
  char bytes[64];
  ssize_t count = 0;
  for (ssize_t n; (n = read(signalPipe[0], bytes, sizeof bytes)) > 0;) count += n;
  WindowListener* app = ApplicationListener();
  if (count == 0 || app == nullptr) return;
  const bool first = signalled_ == 0;
  signalled_ += count;
  if (first && count == 1) {
    app->OnCloseRequest();
  } else {
    app->OnEndSession(true);
    PostQuit(0);
  }
}

void LinuxPlatform::StoreBeforeExit() {
  storeAtExit = nullptr;
  if (WindowListener* app = ApplicationListener()) app->OnSaveSession();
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

NativeWindow* LinuxPlatform::Dialog(WindowId window) {
  Window* w = Find(window);
  return w != nullptr && w->kind == WindowKind::kDialog ? static_cast<NativeWindow*>(w->form.get())
                                                        : nullptr;
}

QWidget* LinuxPlatform::Control(WindowId window) {
  Window* w = Find(window);
  return w != nullptr ? w->control.data() : nullptr;
}

// One instance per user and X display: the lock file, and a selection on the display, which
// every start meets whatever its environment says of the runtime folder.
MutexResult LinuxPlatform::CreateNamedMutex(std::string_view name) {
  const UserEnvironment env = CurrentEnvironment();
  const std::vector<std::string> folders = InstanceLockFolders(env);
  const InstanceLock lock = TakeInstanceLock(folders, InstanceLockName(env, name));
  if (lock.held) return {1, kErrorAlreadyExists};
  if (!x11_->ClaimSelection(InstanceSelectionName(env, name))) {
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
  const QFontMetrics metrics(ToQFont(font));
  return metrics.ascent() + metrics.descent();
}

WindowId LinuxPlatform::CreateNativeWindow(const WindowParams& params, WindowListener* listener) {
  const WindowId id = ++lastWindow_;
  Window window{params.kind, listener, nullptr, 0};
  if (params.kind == WindowKind::kPopup) {
    // No window manager decorates, moves or lists it, and no toolkit hears of its moves.
    window.form = desktop_->CreateRing(params, listener);
  } else if (params.kind == WindowKind::kDialog) {
    auto widget = std::make_unique<NativeWindow>(params, listener);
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
    if (NativeWindow* form = Dialog(Find(window)->parent)) form->Keyboard().Remove(control);
    delete control;
  }
  windows_.erase(window);
}

void LinuxPlatform::SetWindowCaption(WindowId window, std::string_view text) {
  if (FormWindow* w = Form(window)) w->SetTitle(text);
  if (const Window* w = Find(window); w != nullptr && w->kind == WindowKind::kApplication) {
    title_ = text;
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
    if (zOrder) static_cast<NativeWindow*>(w)->BringToFront();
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
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
      box->done(QMessageBox::Ok);
    }
  }
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

void LinuxPlatform::ProcessPendingMessages() {
  QCoreApplication::processEvents();
}

namespace {

// A box with an OK button, above other windows; said on standard error too, where a desktop's
// session log keeps it.
std::unique_ptr<QMessageBox> MakeBox(std::string_view text, std::string_view caption,
                                     unsigned icon) {
  Warn(std::string(text));
  auto box =
      std::make_unique<QMessageBox>(icon == kMbIconError         ? QMessageBox::Critical
                                    : icon == kMbIconWarning     ? QMessageBox::Warning
                                    : icon == kMbIconInformation ? QMessageBox::Information
                                                                 : QMessageBox::NoIcon,
                                    QString::fromStdString(std::string(caption)),
                                    QString::fromStdString(std::string(text)), QMessageBox::Ok);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  return box;
}

}  // namespace

int LinuxPlatform::ShowMessageBox(WindowId, std::string_view text, std::string_view caption,
                                  unsigned style) {
  MakeBox(text, caption, style & 0xF0)->exec();
  return 1;  // OK
}

// The program waits for no answer: the box blocks no window of the program's, the settings
// dialog among them, while it shows.
void LinuxPlatform::Tell(const std::string& text, unsigned icon) {
  std::erase_if(told_, [](const auto& box) { return !box->isVisible(); });
  told_.push_back(MakeBox(text, title_, icon));
  told_.back()->setWindowModality(Qt::NonModal);
  told_.back()->show();
}

std::string LinuxPlatform::ExeName() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

unsigned LinuxPlatform::DriveType(std::string_view root) {
  return IsOnRemovableDevice(std::string(root)) ? kDriveRemovable : kDriveFixed;
}

std::optional<std::string> LinuxPlatform::SpecialFolderPath(SpecialFolder) {
  const std::optional<std::string> home = ConfigHome(CurrentEnvironment());
  if (!home && !toldNoHome_) {
    toldNoHome_ = true;
    Warn(
        "no place for the settings: neither XDG_CONFIG_HOME nor HOME is set and the account "
        "has no home folder; running with the default settings");
  }
  return home;
}

bool LinuxPlatform::DirectoryExists(std::string_view path) {
  struct stat info {};
  return stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// XDG: a program's folder under the configuration home is made with any missing parents.
void LinuxPlatform::CreateFolder(std::string_view path) {
  std::error_code error;
  std::filesystem::create_directories(std::string(path), error);
}

bool LinuxPlatform::FileExists(std::string_view path) {
  struct stat info {};
  return stat(std::string(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The settings are read at start and before each store: the time to clear what a save cut
// short left.
std::optional<std::string> LinuxPlatform::ReadFileContents(std::string_view path) {
  RemoveLeftoverTemporaries(std::string(path));
  return ReadRegularFile(std::string(path));
}

bool LinuxPlatform::ReplaceFileContents(std::string_view path, std::string_view contents) {
  return ReplaceWholeFile(std::string(path), contents);
}

long LinuxPlatform::CallDwmIsCompositionEnabled(EntryId, bool& enabled) {
  enabled = false;
  return kSFalse;
}

}  // namespace halvo::platform::x11

#include "platform/linux/kde/kwin_follower.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>

#include "platform/linux/kde/kwin_script.h"
#include "platform/linux/kde/surface_fit.h"

namespace halvo::platform::kde {
namespace {

constexpr char kPath[] = "/org/example/Halvo5";
constexpr char kInterface[] = "org.example.Halvo5";
constexpr char kKWinName[] = "org.kde.KWin";
constexpr char kShortcutsName[] = "org.kde.kglobalaccel";
// Left open after arg0=' so that Start can add a name and the closing quote, which gives
// arg0='org.kde.KWin' for KWin.
constexpr char kOwnerRule[] =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='";
constexpr char kShortcutRule[] =
    "type='signal',sender='org.kde.kglobalaccel',interface='org.kde.kglobalaccel.Component',"
    "member='globalShortcutPressed',path='/component/halvo5'";

// KWin 5 reports whole pixels, KWin 6 may report fractions: either is taken, far beyond any
// desktop refused.
std::optional<int> Coordinate(DBusMessageIter& args) {
  constexpr double kFarthest = 1 << 24;
  double value = 0;
  if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_INT32) {
    dbus_int32_t whole = 0;
    dbus_message_iter_get_basic(&args, &whole);
    value = whole;
  } else if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_DOUBLE) {
    dbus_message_iter_get_basic(&args, &value);
  } else {
    return std::nullopt;
  }
  // Steps to the next argument, so that two calls in a row read x and then y.
  dbus_message_iter_next(&args);
  // The bound of 16777216 keeps the rounded value well inside an int, and a NaN or an infinity is
  // refused first. 1919.6 becomes 1920.
  if (!std::isfinite(value) || std::abs(value) > kFarthest) return std::nullopt;
  return static_cast<int>(std::lround(value));
}

std::optional<Point> ReadPoint(DBusMessage* message) {
  DBusMessageIter args;
  if (!dbus_message_iter_init(message, &args)) return std::nullopt;
  const std::optional<int> x = Coordinate(args);
  const std::optional<int> y = Coordinate(args);
  // After two coordinates the iterator must stand at the end: a third argument makes the whole
  // call invalid, as a missing one does.
  if (!x || !y || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_INVALID) return std::nullopt;
  return Point{*x, *y};
}

}  // namespace

std::string BusNameOwner(DBusConnection* bus, const char* name) {
  const OwnedMessage call(dbus_message_new_method_call(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner"));
  if (call == nullptr) return {};
  dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  // Blocks the caller for up to five seconds; an error or a timeout gives a null reply and so an
  // empty name.
  const OwnedMessage reply(
      dbus_connection_send_with_reply_and_block(bus, call.get(), 5000, nullptr));
  const char* unique = nullptr;
  if (reply == nullptr ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID)) {
    return {};
  }
  // The text belongs to the reply, so it is copied into the returned string before the reply is
  // released.
  return unique;
}

KWinFollower::KWinFollower()
    : bus_(dbus_bus_get_private(DBUS_BUS_SESSION, nullptr)),
      ring_(std::make_unique<LayerRing>()),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  missing_ = ring_->Missing();
  if (bus_ == nullptr) {
    missing_ = "Halvo 5 cannot connect to the session bus, which KWin tells the pointer on.";
    return;
  }
  // By default libdbus ends the process when a bus connection is lost. Here Run notices the loss
  // and reports it through the lost handler.
  dbus_connection_set_exit_on_disconnect(bus_.get(), false);
}

// The ring goes before the connections: the surface first, then the display, then the bus.
KWinFollower::~KWinFollower() {
  // The thread uses the ring until it is joined, so Stop has to come before the reset.
  Stop();
  ring_.reset();
}

bool KWinFollower::Start(Handlers handlers) {
  if (!missing_.empty() || thread_.joinable()) return false;
  // Without queueing, a name that is taken makes the start fail at once instead of leaving this
  // program waiting behind the owner.
  const int taken =
      dbus_bus_request_name(bus_.get(), kProgramBusName, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
  if (taken != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) return false;
  // KWin's connection and the shortcuts service's are the only ones heard; they are looked up
  // again whenever either starts again.
  for (const char* name : {kKWinName, kShortcutsName}) {
    dbus_bus_add_match(bus_.get(), (std::string(kOwnerRule) + name + "'").c_str(), nullptr);
  }
  dbus_bus_add_match(bus_.get(), kShortcutRule, nullptr);
  // Asked only after the match rules were sent, so that an owner changing in between still arrives
  // as a signal and corrects the name.
  kwin_ = BusNameOwner(bus_.get(), kKWinName);
  shortcuts_ = BusNameOwner(bus_.get(), kShortcutsName);
  handlers_ = std::move(handlers);
  // Cleared for a start that follows an earlier Stop; otherwise the new thread would leave its
  // loop at once.
  stopping_ = false;
  // From now on the thread reads the bus, as its watches say.
  dbus_connection_set_watch_functions(bus_.get(), AddWatch, RemoveWatch, nullptr, this, nullptr);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void KWinFollower::Stop() {
  // A thread that ended by itself after reporting lost is still joinable, so it passes this test
  // and is cleaned up like a running one.
  if (!thread_.joinable()) return;
  stopping_ = true;
  Wake();
  thread_.join();
  // With the thread joined, the ring may be used from here. The flush is needed because no loop is
  // left to send the request.
  ring_->Hide();
  ring_->Flush();
  dbus_bus_release_name(bus_.get(), kProgramBusName, nullptr);
}

std::optional<Point> KWinFollower::Pointer() {
  std::lock_guard lock(mutex_);
  return pointer_;
}

bool KWinFollower::WaitForPointer(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate returns at once when a pointer is already known and goes back to sleep after a
  // wake-up without one.
  return pointerCame_.wait_for(lock, timeout, [this] { return pointer_.has_value(); });
}

void KWinFollower::SetPicture(const QImage& picture, QPoint offset) {
  {
    std::lock_guard lock(mutex_);
    // Picture, serial and offset change under one lock, so the thread cannot pair a new picture
    // with the old offset. The ring compares serials, not pixels, to tell whether it needs a new
    // buffer.
    wanted_.picture = picture;
    ++wanted_.pictureSerial;
    wanted_.offset = offset;
  }
  Wake();
}

void KWinFollower::SetOffset(QPoint offset) {
  {
    std::lock_guard lock(mutex_);
    // An unchanged offset does not wake the thread.
    if (wanted_.offset == offset) return;
    wanted_.offset = offset;
  }
  Wake();
}

void KWinFollower::SetVisible(bool visible) {
  {
    std::lock_guard lock(mutex_);
    wanted_.visible = visible;
  }
  Wake();
}

void KWinFollower::SetFollowing(bool following) {
  // There is no Wake here: the new value counts from the next round, which a pointer call or
  // another change brings about.
  std::lock_guard lock(mutex_);
  wanted_.following = following;
}

void KWinFollower::WatchScript(bool watch) {
  watchScript_ = watch;
  Wake();
}

int KWinFollower::ScriptCheckTimeout() {
  const auto now = std::chrono::steady_clock::now();
  // Read once, because another thread may change it between the tests below.
  const bool watch = watchScript_;
  // When a watch begins, its first check is due a full interval later, not at once.
  if (watch && !watchingScript_) nextScriptCheck_ = now + kScriptCheck;
  watchingScript_ = watch;
  if (!watch) return -1;
  if (nextScriptCheck_ <= now) return 0;
  // Rounded up, so that the poll does not wake just before the check is due: with 0.4 ms left it
  // waits 1 ms, where rounding down would spin with a timeout of 0.
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(nextScriptCheck_ - now).count());
}

void KWinFollower::WatchScriptAfterPoll() {
  // A watch asked for while the poll slept has no due time yet, since ScriptCheckTimeout sets it
  // in the next round. One called off meanwhile needs no check.
  if (!watchingScript_ || !watchScript_) return;
  const auto now = std::chrono::steady_clock::now();
  // The poll never sleeps past the due time by design of its timeout, so a long delay means the
  // thread did not run. With a check due at 10 s, waking at 10.2 s asks KWin, and waking at 15 s
  // or later reports the script lost.
  if (now - nextScriptCheck_ >= kStopped) {
    LoseScript();  // the poll woke this late: the process was stopped
  } else if (now >= nextScriptCheck_) {
    CheckScript();
  }
}

void KWinFollower::LoseScript() {
  // All state is cleared before the handler runs, so a handler that asks for the watch again is
  // not overruled, and a late answer to the old check no longer matches.
  watchScript_ = false;
  watchingScript_ = false;
  scriptCheck_ = 0;
  if (handlers_.scriptLost) handlers_.scriptLost();
}

// Asks without waiting; Answer takes the answer. A check still unanswered when the next is due
// is forgotten, so that a call KWin dropped stops nothing.
void KWinFollower::CheckScript() {
  nextScriptCheck_ = std::chrono::steady_clock::now() + kScriptCheck;
  const OwnedMessage call(dbus_message_new_method_call(kKWinName, "/Scripting",
                                                       "org.kde.kwin.Scripting", "isScriptLoaded"));
  const char* plugin = kScriptPluginName;
  // A successful send stores the call's serial in scriptCheck_, by which Answer knows the reply.
  // On failure 0 says that no answer is awaited.
  if (call == nullptr ||
      !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &plugin, DBUS_TYPE_INVALID) ||
      !dbus_connection_send(bus_.get(), call.get(), &scriptCheck_)) {
    scriptCheck_ = 0;
  }
}

void KWinFollower::Wake() {
  const std::uint64_t one = 1;
  // The eventfd only says that something changed: several wakes add up in its counter, and one
  // read clears them. The result can be ignored, since a full counter wakes the poll as well.
  if (wakeFd_.Get() >= 0) (void)!write(wakeFd_.Get(), &one, sizeof one);
}

KWinFollower::Wanted KWinFollower::Snapshot() {
  std::lock_guard lock(mutex_);
  return wanted_;
}

// One poll for the bus, the display and the main thread; then every call that came is
// answered, and the ring goes where the newest pointer and the newest offset put it.
// One poll for the bus, the display and the main thread. The bus socket is read as libdbus's
// watches on it say, when the poll finds it ready, with no poll of libdbus's own. Then the ring
// goes where the newest pointer and the newest offset put it, and only then are the calls
// answered: the move leaves first.
void KWinFollower::Run() {
  std::optional<Point> placedFor;
  std::vector<pollfd> fds;
  std::vector<DBusWatch*> polled;
  while (!stopping_) {
    ring_->BeforePoll();
    fds = {{ring_->Fd(), POLLIN, 0}, {wakeFd_.Get(), POLLIN, 0}};
    polled.clear();
    for (DBusWatch* watch : watches_) {
      if (!dbus_watch_get_enabled(watch)) continue;
      const unsigned flags = dbus_watch_get_flags(watch);
      fds.push_back({dbus_watch_get_unix_fd(watch),
                     static_cast<short>(((flags & DBUS_WATCH_READABLE) ? POLLIN : 0) |
                                        ((flags & DBUS_WATCH_WRITABLE) ? POLLOUT : 0)),
                     0});
      polled.push_back(watch);
    }
    const bool buffered =
        dbus_connection_get_dispatch_status(bus_.get()) == DBUS_DISPATCH_DATA_REMAINS;
    poll(fds.data(), fds.size(), buffered ? 0 : ScriptCheckTimeout());
    ring_->AfterPoll((fds[0].revents & POLLIN) != 0);
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!read(wakeFd_.Get(), &count, sizeof count);
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      const short ready = fds[i + 2].revents;
      if (ready == 0) continue;
      dbus_watch_handle(polled[i], ((ready & POLLIN) ? DBUS_WATCH_READABLE : 0) |
                                       ((ready & POLLOUT) ? DBUS_WATCH_WRITABLE : 0) |
                                       ((ready & POLLERR) ? DBUS_WATCH_ERROR : 0) |
                                       ((ready & POLLHUP) ? DBUS_WATCH_HANGUP : 0));
    }
    const bool known = pointer_.has_value();  // only this thread writes it
    TakeCalls();
    WatchScriptAfterPoll();
    if (ring_->Broken() || !dbus_connection_get_is_connected(bus_.get())) {
      if (handlers_.lost) handlers_.lost();
      return;
    }
    const Wanted wanted = Snapshot();
    const std::optional<Point> pointer = Pointer();
    if (pointer) {
      if (!known && handlers_.pointerKnown) handlers_.pointerKnown();
      if (wanted.following || !placedFor) placedFor = pointer;
      const QPoint at(placedFor->x, placedFor->y);
      if (wanted.visible) {
        ring_->Show(wanted.picture, wanted.pictureSerial, at + wanted.offset, at);
      } else {
        ring_->Hide();
      }
      ring_->Flush();
    }
    SendReplies();
    TellScale();
  }
}

// Takes what the bus has read, answering every call (the answers wait in replies_); the last
// pointer wins.
void KWinFollower::TakeCalls() {
  while (const OwnedMessage message{dbus_connection_pop_message(bus_.get())}) {
    Answer(message.get());
  }
}

// The scale the compositor prefers now, when it is not the one told last.
void KWinFollower::TellScale() {
  const double scale = static_cast<double>(ring_->PreferredScale()) / kScaleUnit;
  if (scale == scale_) return;
  scale_ = scale;
  if (handlers_.rescaled) handlers_.rescaled();
}

void KWinFollower::SendReplies() {
  for (const OwnedMessage& reply : replies_) dbus_connection_send(bus_.get(), reply.get(), nullptr);
  replies_.clear();
}

dbus_bool_t KWinFollower::AddWatch(DBusWatch* watch, void* data) {
  // libdbus hands over the watches it already has while Start sets these functions, so the list is
  // filled before the thread runs.
  static_cast<KWinFollower*>(data)->watches_.push_back(watch);
  return true;
}

void KWinFollower::RemoveWatch(DBusWatch* watch, void* data) {
  std::erase(static_cast<KWinFollower*>(data)->watches_, watch);
}

void KWinFollower::Answer(DBusMessage* message) {
  // A message that answers nothing has the reply serial 0, which is also the value for no check
  // pending. Without the first test such messages would all be taken for script answers.
  if (scriptCheck_ != 0 && dbus_message_get_reply_serial(message) == scriptCheck_) {
    TakeScriptCheck(message);
    return;
  }
  if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                              DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
        dbus_message_has_sender(message, "org.freedesktop.DBus")) {
      // The new owner is empty when the service has gone. Calls are then refused until a later
      // signal brings the next owner's name.
      if (std::string_view(name) == kKWinName) kwin_ = after;
      if (std::string_view(name) == kShortcutsName) shortcuts_ = after;
    }
    return;
  }
  if (dbus_message_is_signal(message, "org.kde.kglobalaccel.Component", "globalShortcutPressed")) {
    const char *component = nullptr, *action = nullptr;
    const char* sender = dbus_message_get_sender(message);
    // The bus stamps messages with the sender's unique name, so it is compared with the owner
    // looked up, not with the well-known name.
    if (sender != nullptr && !shortcuts_.empty() && shortcuts_ == sender &&
        dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &component, DBUS_TYPE_STRING,
                              &action, DBUS_TYPE_INVALID) &&
        std::string_view(component) == "halvo5" && handlers_.hotKey) {
      handlers_.hotKey(action);
    }
    return;
  }
  // Other signals and late answers to forgotten checks end here without a reply.
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
  const char* sender = dbus_message_get_sender(message);
  if (sender == nullptr || kwin_.empty() || kwin_ != sender) {
    Reply(dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED,
                                 "Halvo 5 takes the pointer from KWin only"));
    return;
  }
  const char* path = dbus_message_get_path(message);
  // A wrong path, interface or method and unreadable arguments all leave the point empty, so one
  // error reply covers them.
  const std::optional<Point> point =
      path != nullptr && std::string_view(path) == kPath &&
              dbus_message_is_method_call(message, kInterface, "Pointer")
          ? ReadPoint(message)
          : std::nullopt;
  if (!point) {
    Reply(dbus_message_new_error(message, DBUS_ERROR_INVALID_ARGS,
                                 "Pointer(x, y) is all Halvo 5 is told"));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    pointer_ = point;
  }
  pointerCame_.notify_all();
  Reply(dbus_message_new_method_return(message));
}

// KWin's answer to CheckScript. An error (KWin busy or starting again) changes nothing.
void KWinFollower::TakeScriptCheck(DBusMessage* answer) {
  scriptCheck_ = 0;
  dbus_bool_t loaded = true;
  // The watch may have been called off while the answer was under way, so both flags are tested
  // again. Only a clear no counts as a loss.
  if (dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
      dbus_message_get_args(answer, nullptr, DBUS_TYPE_BOOLEAN, &loaded, DBUS_TYPE_INVALID) &&
      !loaded && watchingScript_ && watchScript_) {
    LoseScript();
  }
}

}  // namespace halvo::platform::kde

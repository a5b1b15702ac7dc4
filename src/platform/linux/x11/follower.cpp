#include "platform/linux/x11/follower.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/x11/xcb_events.h"

namespace halvo::platform::x11 {
namespace {

using std::chrono::milliseconds;

// How long the thread sleeps before it checks the pointer for a warp; where the server
// reports no device motion, how often it polls the pointer instead (as often as a Windows
// timer can fire).
constexpr milliseconds kCheckMs{80};
constexpr milliseconds kPollMs{10};
// How long the pointer rests before the stacking connection is waited on again; while it
// moves, the connection is read as StackingReadPace says.
constexpr milliseconds kRestMs{30};

QPoint ToQPoint(Point point) {
  return {point.x, point.y};
}

}  // namespace

PointerFollower::PointerFollower() {
  int screenNumber = 0;
  motion_ = xcb_connect(nullptr, &screenNumber);
  stacking_ = xcb_connect(nullptr, nullptr);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (xcb_connection_has_error(motion_) != 0 || xcb_connection_has_error(stacking_) != 0) {
    xcb_disconnect(motion_);
    xcb_disconnect(stacking_);
    motion_ = stacking_ = nullptr;
    return;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(motion_));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  root_ = screens.data->root;

  if (const auto* xinput = xcb_get_extension_data(motion_, &xcb_input_id);
      xinput != nullptr && xinput->present) {
    // Raw events need XInput 2.0; from 2.1 on they come on the root even while another client
    // holds a grab. Announced on this connection before any XI2 request.
    auto* version = xcb_input_xi_query_version_reply(
        motion_, xcb_input_xi_query_version(motion_, 2, 2), nullptr);
    hasRawMotion_ = version != nullptr && version->major_version >= 2;
    std::free(version);
    xinputOpcode_ = xinput->major_opcode;
  }
}

PointerFollower::~PointerFollower() {
  Stop();
  if (motion_ != nullptr) xcb_disconnect(motion_);
  if (stacking_ != nullptr) xcb_disconnect(stacking_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void PointerFollower::Start(std::function<void()> onCovered, std::function<void()> onDisturbed,
                            std::function<void()> onLost) {
  if (!Connected() || Running()) return;
  onCovered_ = std::move(onCovered);
  onDisturbed_ = std::move(onDisturbed);
  onLost_ = std::move(onLost);
  if (hasRawMotion_) {
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } mask = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_input_xi_select_events(motion_, root_, 1, &mask.head);
  }
  const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(stacking_, root_, XCB_CW_EVENT_MASK, &events);
  // Asked after the selection, so that no change falls between the two.
  if (xcb_query_tree_reply_t* tree =
          xcb_query_tree_reply(stacking_, xcb_query_tree(stacking_, root_), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    std::lock_guard lock(mutex_);
    order_.Reset({children, children + xcb_query_tree_children_length(tree)});
    std::free(tree);
  }
  Pointer();
  thread_ = std::thread([this] { Run(); });
}

void PointerFollower::Stop() {
  if (!Running()) return;
  stopping_ = true;
  Nudge();
  thread_.join();
  stopping_ = false;
}

void PointerFollower::Nudge() {
  const std::uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
}

std::optional<Point> PointerFollower::Pointer() {
  std::lock_guard lock(mutex_);
  // While the thread runs, it keeps the place up to date; before and after, it is asked for.
  if (!Running()) {
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(motion_, xcb_query_pointer(motion_, root_), nullptr);
    if (reply != nullptr) pointer_ = Point{reply->root_x, reply->root_y};
    std::free(reply);
  }
  return pointer_;
}

void PointerFollower::SetOwn(xcb_window_t window, bool own) {
  std::lock_guard lock(mutex_);
  order_.SetOwn(window, own);
}

void PointerFollower::Place(xcb_window_t window, const QRect& geometry, bool resize,
                            Point pointer) {
  {
    std::lock_guard lock(mutex_);
    Followed* followed = Find(window);
    if (followed == nullptr) followed = &followed_.emplace_back(Followed{window, {}});
    followed->offset = geometry.topLeft() - ToQPoint(pointer);
    Configure(*followed, pointer_.value_or(pointer),
              resize ? std::optional(geometry.size()) : std::nullopt);
    xcb_flush(motion_);
  }
  // The picture for the new size is sent on another connection: only once the server has
  // resized the window, or it would be cut to the old size.
  if (resize) std::free(xcb_get_input_focus_reply(motion_, xcb_get_input_focus(motion_), nullptr));
  WakeAfterMainThread();
}

bool PointerFollower::Follows(xcb_window_t window) {
  std::lock_guard lock(mutex_);
  return Find(window) != nullptr;
}

std::optional<QPoint> PointerFollower::Where(xcb_window_t window) {
  std::lock_guard lock(mutex_);
  const Followed* followed = Find(window);
  if (followed == nullptr || !pointer_) return std::nullopt;
  return ToQPoint(*pointer_) + followed->offset;
}

void PointerFollower::Adopt(xcb_window_t window, xcb_window_t old) {
  std::lock_guard lock(mutex_);
  const Followed* model = Find(old);
  if (model == nullptr || !pointer_) return;
  const Followed adopted{window, model->offset};
  followed_.push_back(adopted);
  Configure(adopted, *pointer_);
  xcb_flush(motion_);
  WakeAfterMainThread();
}

void PointerFollower::Forget(xcb_window_t window) {
  std::lock_guard lock(mutex_);
  std::erase_if(followed_, [window](const Followed& f) { return f.window == window; });
}

PointerFollower::Followed* PointerFollower::Find(xcb_window_t window) {
  const auto found = std::find_if(followed_.begin(), followed_.end(),
                                  [window](const Followed& f) { return f.window == window; });
  return found != followed_.end() ? &*found : nullptr;
}

// NOTE: a flush that cannot write at once reads what the server has sent meanwhile, as does a
// round trip, and an event read by another thread does not wake the follower's poll: so it is
// woken, to look at what is queued.
void PointerFollower::WakeAfterMainThread() {
  if (Running()) Nudge();
}

void PointerFollower::Configure(const Followed& followed, Point pointer,
                                std::optional<QSize> size) {
  const QPoint at = ToQPoint(pointer) + followed.offset;
  std::uint32_t values[] = {static_cast<std::uint32_t>(at.x()), static_cast<std::uint32_t>(at.y()),
                            0, 0};
  std::uint16_t mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
  if (size) {
    values[2] = static_cast<std::uint32_t>(std::max(1, size->width()));
    values[3] = static_cast<std::uint32_t>(std::max(1, size->height()));
    mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
  }
  xcb_configure_window(motion_, followed.window, mask, values);
}

// NOTE: no clock is read on the motion's path: while the pointer moves, a wait that ends with
// nothing means it rested, and the stacking reads are paced by the motions' own server time.
// Two clock reads per motion measured up to 3 % of the follower's processor time, far more than
// they take warm: it wakes cache-cold after each sleep.
void PointerFollower::Run() {
  const int motionFd = xcb_get_file_descriptor(motion_);
  const int stackingFd = xcb_get_file_descriptor(stacking_);
  const milliseconds check = hasRawMotion_ ? kCheckMs : kPollMs;
  bool moving = false;
  // When the pointer was last asked for: the next check is due `check` after, so that a warp
  // waits no longer however the motion before it ended.
  Clock::time_point asked = Clock::now();
  StackingReadPace stackingReads;
  while (true) {
    // Motion a round trip has read first: the socket has nothing left to wake us for it.
    std::optional<xcb_timestamp_t> motion = TakeMotion(false);
    bool rested = false;
    if (!motion) {
      const milliseconds wait =
          moving ? kRestMs
                 : std::max(milliseconds{0},
                            std::chrono::ceil<milliseconds>(asked + check - Clock::now()));
      pollfd fds[] = {{wakeFd_, POLLIN, 0}, {motionFd, POLLIN, 0}, {stackingFd, POLLIN, 0}};
      // While moving, the stacking connection holds our own moves: read, not waited on.
      const int ready = poll(fds, moving ? 2 : 3, static_cast<int>(wait.count()));
      rested = moving && ready == 0;
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!read(wakeFd_, &count, sizeof count);
        if (stopping_) return;
      }
      if (fds[1].revents != 0) motion = TakeMotion(true);
      if (!moving && fds[2].revents != 0) ReadStacking();
    }
    if (xcb_connection_has_error(motion_) != 0 || xcb_connection_has_error(stacking_) != 0) {
      if (onLost_) onLost_();
      return;
    }
    if (motion) {
      const bool first = !moving;
      moving = true;
      Follow();
      if (stackingReads.ReadAfter(*motion, first)) ReadStacking();
    } else if (rested) {
      moving = false;
      asked = Clock::now() - kRestMs;  // when the last motion was followed
      ReadStacking();
    } else if (!moving) {
      if (const Clock::time_point now = Clock::now(); now >= asked + check) {
        asked = now;
        Follow();
      }
    }
  }
}

std::optional<xcb_timestamp_t> PointerFollower::TakeMotion(bool readSocket) {
  std::optional<xcb_timestamp_t> motion;
  TakeEvents(motion_, readSocket, [&](const xcb_generic_event_t* event) {
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if ((event->response_type & 0x7F) == XCB_GE_GENERIC && ge->extension == xinputOpcode_ &&
        ge->event_type == XCB_INPUT_RAW_MOTION) {
      motion = reinterpret_cast<const xcb_input_raw_motion_event_t*>(event)->time;
    }
    // Anything else is an error of a move to a window that went meanwhile: nothing to do.
  });
  return motion;
}

void PointerFollower::Follow() {
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(motion_, xcb_query_pointer(motion_, root_), nullptr);
  if (reply == nullptr) return;
  const Point at{reply->root_x, reply->root_y};
  std::free(reply);
  std::lock_guard lock(mutex_);
  if (at == pointer_) return;
  pointer_ = at;
  for (const Followed& followed : followed_) Configure(followed, at);
  xcb_flush(motion_);
}

void PointerFollower::ReadStacking() {
  StackingNews news;
  {
    std::lock_guard lock(mutex_);
    TakeEvents(stacking_, true,
               [&](const xcb_generic_event_t* event) { NoteStacking(event, news); });
  }
  if (news.covered && onCovered_) onCovered_();
  if (news.disturbed && onDisturbed_) onDisturbed_();
}

void PointerFollower::NoteStacking(const xcb_generic_event_t* event, StackingNews& news) {
  switch (event->response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      if (e->event != root_) break;
      const bool changed = order_.Restacked(e->window, e->above_sibling);
      news.covered = news.covered || (order_.Own(e->window) ? changed && order_.Covered(e->window)
                                                            : order_.CoversOwn(e->window));
      break;
    }
    case XCB_MAP_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
      news.covered = news.covered || (e->event == root_ && order_.CoversOwn(e->window));
      break;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
      news.disturbed = news.disturbed || (e->event == root_ && order_.Own(e->window));
      break;
    }
    case XCB_CIRCULATE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
      if (e->event != root_) break;
      order_.Circulated(e->window, e->place == XCB_PLACE_ON_TOP);
      news.covered = news.covered || (order_.Own(e->window) ? order_.Covered(e->window)
                                                            : order_.CoversOwn(e->window));
      break;
    }
    case XCB_CREATE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
      if (e->parent == root_) order_.Created(e->window);
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
      if (e->event != root_) break;
      order_.Reparented(e->window, e->parent == root_);
      news.disturbed = news.disturbed || (e->parent != root_ && order_.Own(e->window));
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      if (e->event == root_) order_.Destroyed(e->window);
      break;
    }
    default:
      break;
  }
}

}  // namespace halvo::platform::x11

// The stacking of the root window's children, bottom to top, kept from the events its
// substructure reports, so that the ring can tell exactly when another window has come over it.
// And when those events are read while the pointer moves (StackingReadPace).
//
// A ConfigureNotify names the sibling a window is now directly above; whether that is a change
// depends on every other window's place, which other windows' restacking moves. So the whole
// order is kept, not each window's last sibling: a window raised over the ring twice in a row
// names the same sibling both times, and both times it covers the ring.
//
// Pure logic (no X headers): window ids are the protocol's 32-bit numbers, 0 meaning none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace halvo::platform::x11 {

class StackingOrder {
 public:
  using Id = std::uint32_t;

  // The windows we keep on top ourselves; every other window is someone else's.
  void SetOwn(Id window, bool own) {
    if (own) {
      own_.insert(window);
    } else {
      own_.erase(window);
    }
  }
  bool Own(Id window) const { return own_.contains(window); }

  // The root's children as a tree query lists them, bottom to top.
  void Reset(std::vector<Id> bottomToTop) { order_ = std::move(bottomToTop); }

  // A new child is created on top of its siblings.
  void Created(Id window) { Place(window, order_.size()); }
  void Destroyed(Id window) { Remove(window); }
  // ConfigureNotify: `window` is now directly above `sibling` (0: at the bottom). Whether that
  // changed the order.
  bool Restacked(Id window, Id sibling) {
    // Most are moves that leave the order as it was (each move of the ring's own).
    const auto place = std::find(order_.begin(), order_.end(), window);
    if (place != order_.end() &&
        (place == order_.begin() ? sibling == 0 : *(place - 1) == sibling)) {
      return false;
    }
    Remove(window);
    if (sibling == 0) {
      Place(window, 0);
      return true;
    }
    const auto at = std::find(order_.begin(), order_.end(), sibling);
    // A sibling we never heard of: the window is taken to be on top, where it covers most.
    Place(window,
          at == order_.end() ? order_.size() : static_cast<std::size_t>(at - order_.begin()) + 1);
    return true;
  }
  // CirculateNotify: to the top or to the bottom.
  void Circulated(Id window, bool toTop) {
    Remove(window);
    Place(window, toTop ? order_.size() : 0);
  }
  // ReparentNotify: a window that became the root's child comes on top, as a created one does.
  void Reparented(Id window, bool toRoot) {
    if (toRoot) {
      Created(window);
    } else {
      Remove(window);
    }
  }

  // Whether someone else's `window` is above any window of our own.
  bool CoversOwn(Id window) const {
    if (Own(window)) return false;
    const auto at = std::find(order_.begin(), order_.end(), window);
    if (at == order_.end()) return false;
    return std::any_of(order_.begin(), at, [this](Id below) { return Own(below); });
  }

  // Whether someone else's window is above our own `window` (another client lowered it).
  bool Covered(Id window) const {
    const auto at = std::find(order_.begin(), order_.end(), window);
    return at != order_.end() &&
           std::any_of(at + 1, order_.end(), [this](Id above) { return !Own(above); });
  }

  const std::vector<Id>& BottomToTop() const { return order_; }

 private:
  void Remove(Id window) { std::erase(order_, window); }
  void Place(Id window, std::size_t at) {
    Remove(window);
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(std::min(at, order_.size())),
                  window);
  }

  std::vector<Id> order_;
  std::set<Id> own_;
};

// When the follower reads the stacking events while the pointer moves. They are mostly the
// echoes of our own moves, and a read delays the motion it follows, so none goes where that is
// seen most: the first motion of a movement never reads (the rest before it read everything),
// and motions that come apart, a pause before each, read only every kSparseMs. A steady stream
// of motions reads every kSteadyMs: a window raised over the ring mid-motion is seen within
// that. Times are the server's milliseconds, which wrap: the differences are unsigned.
class StackingReadPace {
 public:
  static constexpr std::uint32_t kSteadyMs = 50;
  static constexpr std::uint32_t kSparseMs = 150;
  // Motions closer than this are a steady stream: a mouse reports every 1 to 8 ms as it moves.
  static constexpr std::uint32_t kStreamGapMs = 10;

  // A motion at server time `time`, `first` after a rest: whether to read once it is followed.
  bool ReadAfter(std::uint32_t time, bool first) {
    const bool steady = !first && time - last_ < kStreamGapMs;
    last_ = time;
    if (first) {
      readAt_ = time;
      return false;
    }
    if (time - readAt_ < (steady ? kSteadyMs : kSparseMs)) return false;
    readAt_ = time;
    return true;
  }

 private:
  std::uint32_t readAt_ = 0;
  std::uint32_t last_ = 0;
};

}  // namespace halvo::platform::x11

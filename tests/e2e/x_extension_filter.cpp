/*
 * Relays X11 connections between a listening socket of its own and the real server's, editing
 * selected QueryExtension replies on the way. For each accepted client, one thread counts requests
 * and notes the sequence numbers that ask for a hidden name, and the other looks for those numbers
 * in the replies. Both cut the byte stream into whole messages with the same buffering loop and
 * share one link object, which closes the sockets when the last thread lets go of it.
 */
#include "x_extension_filter.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

namespace halvo::e2e {
namespace {

constexpr std::uint8_t kQueryExtension = 98;
constexpr std::uint8_t kReply = 1;
constexpr std::uint8_t kGenericEvent = 35;

std::string SocketPath(int display) {
  return "/tmp/.X11-unix/X" + std::to_string(display);
}

// Returns a connected descriptor that the caller must close, or -1.
int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// NOTE: a client may be gone by the time its reply comes (a program that only checks the
// display connects and leaves at once): that ends its link, never the test with a SIGPIPE.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One client's connection: its two sockets and the replies to be rewritten.
struct Link {
  // Takes over both descriptors. They are closed only when the last thread drops the link, so
  // neither thread can use a number that has since been given to another file.
  Link(int c, int s) : client(c), server(s) {}
  ~Link() {
    close(client);
    close(server);
  }
  // Both directions end when either side does.
  void End() {
    // Shutting down rather than closing wakes the other thread from its blocking read with end of
    // file.
    shutdown(client, SHUT_RDWR);
    shutdown(server, SHUT_RDWR);
  }
  // The bytes 01 02 give 0x0102 with the most significant byte first, else 0x0201. The caller must
  // have checked that they are in the buffer.
  std::uint32_t Number(const std::string& b, std::size_t at, int bytes) const {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const auto byte = static_cast<std::uint8_t>(
          b[at + static_cast<std::size_t>(mostSignificantFirst ? i : bytes - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

  const int client;
  const int server;
  std::atomic<bool> mostSignificantFirst = false;  // the client's byte order, set before any reply
  // Guards hiddenReplies, which the request thread fills and the reply thread empties.
  std::mutex mutex;
  std::set<std::uint16_t> hiddenReplies;  // sequence numbers of QueryExtension to deny
};

// Reads from `from` and passes whole messages on to `to`; `measure` says how long the message
// at the start of what is buffered is (0: not all there yet) and may rewrite it.
template <class Measure>
void Pass(Link& link, int from, int to, Measure measure) {
  std::string buffer;
  char chunk[65536];
  for (ssize_t n; (n = read(from, chunk, sizeof chunk)) > 0;) {
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t at = 0;
    while (at < buffer.size()) {
      const std::size_t length = measure(buffer, at);
      // An incomplete message stays in the buffer and is measured again after the next read, so
      // `measure` may change its own state only once the message is whole.
      if (length == 0 || buffer.size() - at < length) break;
      at += length;
    }
    if (!WriteAll(to, buffer.data(), at)) break;
    buffer.erase(0, at);
  }
  link.End();
}

void PassRequests(const std::shared_ptr<Link>& link,
                  const std::shared_ptr<const std::vector<std::string>>& hidden) {
  bool setUp = false;
  // Requests are numbered from 1 after the setup message, in 16 bits, so this wraps together with
  // the field in the replies.
  std::uint16_t sequence = 0;
  Pass(*link, link->client, link->server, [&](std::string& b, std::size_t at) -> std::size_t {
    const std::size_t available = b.size() - at;
    if (!setUp) {
      if (available < 12) return 0;
      // Must come before the first Number call, which depends on it.
      link->mostSignificantFirst = b[at] == 'B';
      const auto pad = [](std::uint32_t n) { return (n + 3) / 4 * 4; };
      // An 18-byte authorization name and 16 bytes of data are padded to 20 and 16, which makes 12
      // + 20 + 16 = 48 bytes.
      const std::size_t length =
          12 + pad(link->Number(b, at + 6, 2)) + pad(link->Number(b, at + 8, 2));
      if (available >= length) setUp = true;
      return length;
    }
    if (available < 4) return 0;
    const bool big = link->Number(b, at + 2, 2) == 0;  // BIG-REQUESTS: the length follows
    if (big && available < 8) return 0;
    // Lengths count units of 4 bytes. The minimum of 4 keeps a zero length from looking like "not
    // all there yet" to Pass.
    const std::size_t length = std::max<std::size_t>(
        4, 4 * (big ? link->Number(b, at + 4, 4) : link->Number(b, at + 2, 2)));
    if (available < length) return length;
    ++sequence;
    if (static_cast<std::uint8_t>(b[at]) == kQueryExtension) {
      // The long form puts 4 more bytes before the name's length and the name.
      const std::size_t head = big ? 4 : 0;
      const std::size_t nameLength = link->Number(b, at + head + 4, 2);
      const std::string name = b.substr(at + head + 8, nameLength);
      if (std::ranges::find(*hidden, name) != hidden->end()) {
        // Noted before Pass sends the request on, so the number is in the set by the time its
        // reply can arrive.
        const std::lock_guard lock(link->mutex);
        link->hiddenReplies.insert(sequence);
      }
    }
    return length;
  });
}

void PassReplies(const std::shared_ptr<Link>& link) {
  bool setUp = false;
  Pass(*link, link->server, link->client, [&](std::string& b, std::size_t at) -> std::size_t {
    const std::size_t available = b.size() - at;
    if (!setUp) {
      if (available < 8) return 0;
      const std::size_t length = 8 + 4 * link->Number(b, at + 6, 2);
      if (available >= length) setUp = true;
      return length;
    }
    // Replies, events and errors take at least 32 bytes; only replies and generic events can be
    // longer. The 0x7F mask drops the flag for events sent by another client.
    if (available < 32) return 0;
    const auto type = static_cast<std::uint8_t>(b[at]);
    std::size_t length = 32;
    if (type == kReply || (type & 0x7F) == kGenericEvent) length += 4 * link->Number(b, at + 4, 4);
    if (type == kReply && available >= length) {
      const auto sequence = static_cast<std::uint16_t>(link->Number(b, at + 2, 2));
      const std::lock_guard lock(link->mutex);
      // Erased on use, because the same number comes round again after 65536 requests.
      if (link->hiddenReplies.erase(sequence) != 0) {
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at + 8), 4, '\0');  // not present
      }
    }
    return length;
  });
}

}  // namespace

ExtensionFilter::ExtensionFilter(int serverDisplay, std::vector<std::string> hidden)
    : serverDisplay_(serverDisplay),
      hidden_(std::make_shared<const std::vector<std::string>>(std::move(hidden))) {
  // The first number from 300 to 399 whose socket can be bound and listened on is taken.
  for (int display = 300; display < 400 && listener_ < 0; ++display) {
    const std::string path = SocketPath(display);
    if (std::filesystem::exists(path)) continue;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
      close(fd);
      continue;
    }
    listener_ = fd;
    display_ = display;
    path_ = path;
  }
  if (listener_ < 0) throw std::runtime_error("no display number free for the filter");
  // Started last, since the thread reads listener_ and serverDisplay_ at once.
  acceptor_ = std::thread([this] { Accept(); });
}

ExtensionFilter::~ExtensionFilter() {
  // Accept notices the flag within one 50 ms poll. The join must precede the close, or the thread
  // could poll a closed descriptor.
  stop_ = true;
  acceptor_.join();
  close(listener_);
  unlink(path_.c_str());
}

void ExtensionFilter::Accept() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = Connect(SocketPath(serverDisplay_));
    if (server < 0) {
      close(client);
      continue;
    }
    auto link = std::make_shared<Link>(client, server);
    // The detached threads may outlive the filter, so they hold shared pointers and never `this`.
    std::thread([link, hidden = hidden_] { PassRequests(link, hidden); }).detach();
    std::thread([link] { PassReplies(link); }).detach();
  }
}

}  // namespace halvo::e2e

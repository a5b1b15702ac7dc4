// A session manager of the X Session Management Protocol, as small as a test needs: it
// listens on a local socket, takes one client, and asks it to save itself (a checkpoint, or
// the end of the session) and to die, as a desktop's session manager does at "save session"
// and at logout.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace halvo::e2e {

using namespace std::chrono_literals;

class XsmpManager {
 public:
  XsmpManager();
  ~XsmpManager();
  XsmpManager(const XsmpManager&) = delete;
  XsmpManager& operator=(const XsmpManager&) = delete;

  // The value of SESSION_MANAGER for the clients; empty when the manager could not listen.
  const std::string& Address() const { return address_; }
  // Waits until a client has registered.
  bool WaitClient(std::chrono::milliseconds timeout = 10s);
  // Asks the client to save itself (global and local state, no interaction) and waits for its
  // SaveYourselfDone; false when it does not come.
  bool SaveYourself(bool shutdown, std::chrono::milliseconds timeout = 10s);
  // Tells the client that the session is over.
  void Die();
  // Whether the client has closed its connection, waiting up to `timeout` for it.
  bool WaitClosed(std::chrono::milliseconds timeout);

  // What the library calls back with (public for the callbacks' sake).
  struct Client;
  void Accept(int listener);
  Client* client = nullptr;

 private:
  // Handles messages until `done` or the timeout; whether `done` came true.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  int listenerCount_ = 0;
  void* listeners_ = nullptr;  // IceListenObj*
  std::string address_;
};

}  // namespace halvo::e2e

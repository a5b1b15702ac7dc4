/*
 * Plays the manager's side of XSMP on libICE and libSM for one client, whose state sits in a
 * single Client record. The constructor starts listening and fills the address. After that,
 * messages are handled just while Pump polls: it accepts connections and lets libICE dispatch to
 * the callbacks that NewClient installs. Those callbacks set flags in the record, and the public
 * waits are Pump calls that watch one flag, so everything runs on the caller's thread and needs no
 * lock.
 */
#include "xsmp_manager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <signal.h>

#include <cstdlib>
#include <vector>

namespace halvo::e2e {

// Both pointers belong to the same connection, at the ICE and the SM layer, and go back to null
// together when it ends. Accept clears `closed`, while `registered` stays set once a client has
// registered.
struct XsmpManager::Client {
  IceConn ice = nullptr;
  SmsConn sms = nullptr;
  bool registered = false;
  bool saveDone = false;
  bool closed = false;
};

namespace {

// Accepts clients that bring no ICE authentication data, so a test needs no authority file.
Bool AnyLocalHost(char*) {
  return True;
}

// libICE's default handler exits the process. Returning instead lets IceProcessMessages report the
// error to Pump.
void IgnoreIoError(IceConn) {}

XsmpManager::Client& ClientOf(SmPointer data) {
  return *static_cast<XsmpManager::Client*>(data);
}

// The id of an earlier session is ours to free and is otherwise ignored: the client gets a new
// one.
Status RegisterClient(SmsConn sms, SmPointer data, char* previousId) {
  std::free(previousId);
  ClientOf(data).registered = true;
  return SmsRegisterClientReply(sms, SmsGenerateClientID(sms));
}

void SaveYourselfDone(SmsConn, SmPointer data, Bool) {
  ClientOf(data).saveDone = true;
}

// The ICE connection must be fetched before SmsCleanUp frees `sms`. With negotiation off,
// IceCloseConnection closes at once instead of asking the peer first.
void CloseConnection(SmsConn sms, SmPointer data, int count, char** reasons) {
  SmFreeReasons(count, reasons);
  XsmpManager::Client& client = ClientOf(data);
  IceConn ice = SmsGetIceConnection(sms);
  SmsCleanUp(sms);
  IceSetShutdownNegotiation(ice, False);
  IceCloseConnection(ice);
  client.sms = nullptr;
  client.ice = nullptr;
  client.closed = true;
}

// The library hands over the array and its properties, so both are freed.
void SetProperties(SmsConn, SmPointer, int count, SmProp** properties) {
  for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
  std::free(properties);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}

// Answers with an empty list, as SetProperties keeps nothing.
void GetProperties(SmsConn sms, SmPointer) {
  SmsReturnProperties(sms, 0, nullptr);
}

void InteractRequest(SmsConn sms, SmPointer, int) {
  SmsInteract(sms);
}

void InteractDone(SmsConn, SmPointer, Bool) {}

void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

// Granted at once: with a single client there are no others whose first phase must finish before
// it.
void SaveYourselfPhase2Request(SmsConn sms, SmPointer) {
  SmsSaveYourselfPhase2(sms);
}

// Called by libSM when a client opens the protocol on an accepted connection. Each callback gets
// the Client record as its data, and the mask must name every callback filled in here.
Status NewClient(SmsConn sms, SmPointer managerData, unsigned long* mask, SmsCallbacks* callbacks,
                 char**) {
  auto* manager = static_cast<XsmpManager*>(managerData);
  XsmpManager::Client* client = manager->client;
  client->sms = sms;
  const SmPointer data = client;
  *callbacks = {};
  callbacks->register_client = {RegisterClient, data};
  callbacks->interact_request = {InteractRequest, data};
  callbacks->interact_done = {InteractDone, data};
  callbacks->save_yourself_request = {SaveYourselfRequest, data};
  callbacks->save_yourself_phase2_request = {SaveYourselfPhase2Request, data};
  callbacks->save_yourself_done = {SaveYourselfDone, data};
  callbacks->close_connection = {CloseConnection, data};
  callbacks->set_properties = {SetProperties, data};
  callbacks->delete_properties = {DeleteProperties, data};
  callbacks->get_properties = {GetProperties, data};
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  return 1;
}

}  // namespace

XsmpManager::XsmpManager() : client(new Client) {
  signal(SIGPIPE, SIG_IGN);  // a client gone mid-message is noticed as an I/O error
  IceSetIOErrorHandler(IgnoreIoError);
  char error[256] = {};
  if (!SmsInitialize("halvo5-tests", "1", NewClient, this, AnyLocalHost, sizeof error, error)) {
    // The address stays empty, which is how a caller learns of the failure.
    return;
  }
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&listenerCount_, &listeners, sizeof error, error)) return;
  listeners_ = listeners;
  for (int i = 0; i < listenerCount_; ++i) IceSetHostBasedAuthProc(listeners[i], AnyLocalHost);
  char* ids = IceComposeNetworkIdList(listenerCount_, listeners);
  address_ = ids;
  std::free(ids);
}

XsmpManager::~XsmpManager() {
  if (client->ice != nullptr) {
    IceSetShutdownNegotiation(client->ice, False);
    IceCloseConnection(client->ice);
  }
  if (listeners_ != nullptr)
    IceFreeListenObjs(listenerCount_, static_cast<IceListenObj*>(listeners_));
  delete client;
}

// The handshake is not finished here; later IceProcessMessages calls in Pump complete it.
void XsmpManager::Accept(int listener) {
  IceAcceptStatus status;
  IceConn ice = IceAcceptConnection(static_cast<IceListenObj*>(listeners_)[listener], &status);
  if (ice == nullptr) return;
  client->ice = ice;
  client->closed = false;
}

// `done` is tested before the clock, so a condition that already holds succeeds even with a zero
// timeout. Polls last at most 50 ms, which keeps the deadline checked while nothing arrives.
bool XsmpManager::Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  auto* listeners = static_cast<IceListenObj*>(listeners_);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::vector<pollfd> fds;
    for (int i = 0; i < listenerCount_; ++i) {
      fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    }
    if (client->ice != nullptr) fds.push_back({IceConnectionNumber(client->ice), POLLIN, 0});
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    for (int i = 0; i < listenerCount_; ++i) {
      if (fds[static_cast<std::size_t>(i)].revents & POLLIN) Accept(i);
    }
    // Accept may just have set `ice` while `fds` still lacks an entry for it. With one listener
    // the size is then 1, not 2, and back() would be the listener, so the connection waits for the
    // next round.
    if (client->ice != nullptr && fds.size() > static_cast<std::size_t>(listenerCount_) &&
        fds.back().revents != 0) {
      const IceProcessMessagesStatus status = IceProcessMessages(client->ice, nullptr, nullptr);
      // A connection the client closed in order is gone already (CloseConnection above).
      if (status == IceProcessMessagesIOError && client->ice != nullptr) {
        // The SM layer goes first, since it rests on the ICE connection closed below.
        if (client->sms != nullptr) SmsCleanUp(client->sms);
        IceSetShutdownNegotiation(client->ice, False);
        IceCloseConnection(client->ice);
        client->sms = nullptr;
        client->ice = nullptr;
        client->closed = true;
      }
    }
  }
  return true;
}

bool XsmpManager::WaitClient(std::chrono::milliseconds timeout) {
  return Pump([this] { return client->registered; }, timeout);
}

bool XsmpManager::SaveYourself(bool shutdown, std::chrono::milliseconds timeout) {
  if (client->sms == nullptr) return false;
  // Cleared before the request so that the answer to an earlier save cannot satisfy this wait.
  client->saveDone = false;
  SmsSaveYourself(client->sms, SmSaveBoth, shutdown ? True : False, SmInteractStyleNone, False);
  return Pump([this] { return client->saveDone; }, timeout);
}

// Returns without waiting; WaitClosed sees the client's reaction.
void XsmpManager::Die() {
  if (client->sms != nullptr) SmsDie(client->sms);
}

bool XsmpManager::WaitClosed(std::chrono::milliseconds timeout) {
  return Pump([this] { return client->closed; }, timeout);
}

}  // namespace halvo::e2e

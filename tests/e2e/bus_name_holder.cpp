// Test only: another program that holds the program's bus name (org.example.Halvo5) on the
// session bus, as a squatter would. It writes "owned" once the name is its own, then the
// member of each call that reaches it, a line each, and answers every call, so that a caller
// has no reason to stop. "taken" when the name is another's. Runs until it is killed.
#include <dbus/dbus.h>

#include <cstdio>

int main() {
  DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, nullptr);
  if (bus == nullptr) return 2;
  if (dbus_bus_request_name(bus, "org.example.Halvo5", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::puts("taken");
    return 1;
  }
  std::puts("owned");
  std::fflush(stdout);
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        std::printf("%s\n", dbus_message_get_member(message));
        std::fflush(stdout);
        if (DBusMessage* reply = dbus_message_new_method_return(message)) {
          dbus_connection_send(bus, reply, nullptr);
          dbus_message_unref(reply);
        }
      }
      dbus_message_unref(message);
    }
  }
  return 0;
}

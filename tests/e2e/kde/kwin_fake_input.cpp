// Drives KWin's pointer and keyboard through its fake input protocol, on one connection kept
// open for the whole test (from short-lived clients KWin takes only the first click). Reads
// commands from standard input and answers each with "ok" once KWin has handled it:
//   move X Y        the pointer to (X, Y)
//   button B 1|0    a button (Linux code, 272 the left one) pressed or released
//   key K 1|0       a key (Linux code) pressed or released
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kwin_fake_input: no Wayland display\n");
    return 1;
  }
  static const wl_registry_listener listener = {Global, GlobalRemove};
  wl_registry_add_listener(wl_display_get_registry(display), &listener, nullptr);
  wl_display_roundtrip(display);
  if (fakeInput == nullptr) {
    std::fprintf(stderr, "kwin_fake_input: KWin offers no fake input (version 4)\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "halvo5 tests", "end-to-end tests");
  char line[128];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    double x = 0, y = 0;
    unsigned code = 0, state = 0;
    if (std::sscanf(line, "move %lf %lf", &x, &y) == 2) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_double(x),
                                                      wl_fixed_from_double(y));
    } else if (std::sscanf(line, "button %u %u", &code, &state) == 2) {
      org_kde_kwin_fake_input_button(fakeInput, code, state);
    } else if (std::sscanf(line, "key %u %u", &code, &state) == 2) {
      org_kde_kwin_fake_input_keyboard_key(fakeInput, code, state);
    } else {
      std::printf("what?\n");
      std::fflush(stdout);
      continue;
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  wl_display_disconnect(display);
  return 0;
}

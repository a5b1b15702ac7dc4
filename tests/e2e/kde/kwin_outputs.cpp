// Lays KWin's outputs out anew, as the display settings do, through KWin's output management
// protocol: one argument for each output, in the order of their names (Virtual-0, Virtual-1;
// X11-0, X11-1: the order KWin made them in),
//   X,Y,SCALE    the output on, its top left corner at (X, Y) in logical pixels, at SCALE
//   off          the output off
// Applied as one configuration; exits 0 once KWin has applied it, 1 when it refused.
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"

namespace {

kde_output_management_v2* management = nullptr;
struct Device {
  kde_output_device_v2* proxy;
  std::string name;
};
std::vector<Device> devices;
std::string offered;  // every global, for the error
int outcome = -1;     // 0 applied, 1 failed, -1 not yet

// Of all a device tells, in whichever version, only its name is read.
int DeviceEvent(const void*, void* target, std::uint32_t, const wl_message* message,
                wl_argument* arguments) {
  if (std::strcmp(message->name, "name") != 0) return 0;
  for (Device& device : devices) {
    if (device.proxy == target) device.name = arguments[0].s;
  }
  return 0;
}

void AddDevice(kde_output_device_v2* device) {
  wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(device), DeviceEvent, nullptr, nullptr);
  devices.push_back({device, ""});
}

// "X11-10" after "X11-9".
bool NameBefore(const Device& a, const Device& b) {
  return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
}

#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
// KWin 6.7 and later list the devices through a registry of their own, not as globals.
void RegistryOutput(void*, kde_output_device_registry_v2*, kde_output_device_v2* device) {
  AddDevice(device);
}
void RegistryFinished(void*, kde_output_device_registry_v2*) {}
#endif

void Applied(void*, kde_output_configuration_v2*) {
  outcome = 0;
}
void Failed(void*, kde_output_configuration_v2*) {
  outcome = 1;
}

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
  offered += std::string(" ") + interface;
  if (std::strcmp(interface, kde_output_management_v2_interface.name) == 0) {
    management = static_cast<kde_output_management_v2*>(
        wl_registry_bind(registry, name, &kde_output_management_v2_interface, 1));
  } else if (std::strcmp(interface, kde_output_device_v2_interface.name) == 0) {
    // Its name from version 2 on.
    AddDevice(static_cast<kde_output_device_v2*>(wl_registry_bind(
        registry, name, &kde_output_device_v2_interface, std::min<std::uint32_t>(version, 2))));
  }
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
  else if (std::strcmp(interface, kde_output_device_registry_v2_interface.name) == 0 &&
           version >= KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION) {
    static const kde_output_device_registry_v2_listener kListener = {RegistryFinished,
                                                                     RegistryOutput};
    auto* listing = static_cast<kde_output_device_registry_v2*>(
        wl_registry_bind(registry, name, &kde_output_device_registry_v2_interface,
                         KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION));
    kde_output_device_registry_v2_add_listener(listing, &kListener, nullptr);
  }
#endif
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kwin_outputs: no Wayland display\n");
    return 1;
  }
  static const wl_registry_listener listener = {Global, GlobalRemove};
  wl_registry_add_listener(wl_display_get_registry(display), &listener, nullptr);
  wl_display_roundtrip(display);  // the globals
  wl_display_roundtrip(display);  // the devices a registry of them lists
  wl_display_roundtrip(display);  // and what they tell
  std::sort(devices.begin(), devices.end(), NameBefore);
  if (management == nullptr || static_cast<int>(devices.size()) < argc - 1) {
    std::fprintf(stderr, "kwin_outputs: KWin offers no output management for %d outputs, only:%s\n",
                 argc - 1, offered.c_str());
    return 1;
  }
  kde_output_configuration_v2* configuration =
      kde_output_management_v2_create_configuration(management);
  static const kde_output_configuration_v2_listener kConfigurationListener = {Applied, Failed};
  kde_output_configuration_v2_add_listener(configuration, &kConfigurationListener, nullptr);
  for (int i = 1; i < argc; ++i) {
    kde_output_device_v2* device = devices[static_cast<std::size_t>(i - 1)].proxy;
    int x = 0, y = 0;
    double scale = 1;
    if (std::strcmp(argv[i], "off") == 0) {
      kde_output_configuration_v2_enable(configuration, device, 0);
    } else if (std::sscanf(argv[i], "%d,%d,%lf", &x, &y, &scale) == 3) {
      kde_output_configuration_v2_enable(configuration, device, 1);
      kde_output_configuration_v2_position(configuration, device, x, y);
      kde_output_configuration_v2_scale(configuration, device, wl_fixed_from_double(scale));
    } else {
      std::fprintf(stderr, "kwin_outputs: not X,Y,SCALE nor off: %s\n", argv[i]);
      return 2;
    }
  }
  kde_output_configuration_v2_apply(configuration);
  while (outcome < 0 && wl_display_dispatch(display) >= 0) {
  }
  if (outcome != 0) std::fprintf(stderr, "kwin_outputs: KWin did not apply the layout\n");
  wl_display_disconnect(display);
  return outcome == 0 ? 0 : 1;
}

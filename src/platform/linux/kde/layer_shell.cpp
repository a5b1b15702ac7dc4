#include "platform/linux/kde/layer_shell.h"

namespace halvo::platform::kde::layer_shell {
namespace {

// The interface each argument of a message is (new ids and objects), nothing for the others;
// libwayland takes them as mutable arrays, and never writes to them.
const wl_interface* kNone[4] = {};
const wl_interface* kGetLayerSurfaceTypes[] = {&kSurfaceInterface, &wl_surface_interface,
                                               &wl_output_interface, nullptr, nullptr};

// Signatures as libwayland reads them: a leading number is the version a message came in,
// '?' marks an argument that may be null.
const wl_message kShellRequests[] = {
    {"get_layer_surface", "no?ous", kGetLayerSurfaceTypes},
    {"destroy", "3", kNone},
};

const wl_message kSurfaceRequests[] = {
    {"set_size", "uu", kNone},
    {"set_anchor", "u", kNone},
    {"set_exclusive_zone", "i", kNone},
    {"set_margin", "iiii", kNone},
    {"set_keyboard_interactivity", "u", kNone},
    {"get_popup", "o", kNone},  // takes an xdg_popup, which the program never makes
    {"ack_configure", "u", kNone},
    {"destroy", "", kNone},
    {"set_layer", "2u", kNone},
};

const wl_message kSurfaceEvents[] = {
    {"configure", "uuu", kNone},
    {"closed", "", kNone},
};

}  // namespace

const wl_interface kShellInterface = {"zwlr_layer_shell_v1", 3, 2, kShellRequests, 0, nullptr};
const wl_interface kSurfaceInterface = {"zwlr_layer_surface_v1", 3, 9,
                                        kSurfaceRequests,        2, kSurfaceEvents};

}  // namespace halvo::platform::kde::layer_shell

#include "platform/linux/kde/layer_ring.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/linux/kde/layer_shell.h"
#include "platform/linux/kde/surface_fit.h"

namespace halvo::platform::kde {
namespace {

constexpr char kScope[] = "halvo5";  // the layer surface's namespace, as compositors list it

void OutputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                    std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {
  static_cast<LayerRing::Output*>(data)->origin = {x, y};
}
void OutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                std::int32_t height, std::int32_t) {
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    static_cast<LayerRing::Output*>(data)->modeSize = {width, height};
  }
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void* data, wl_output*, std::int32_t factor) {
  // Area divides by the scale, so it is kept at 1 or more.
  static_cast<LayerRing::Output*>(data)->scale = std::max(1, factor);
}
// Handlers for the four events of wl_output version 2, the highest that Global binds. libwayland
// aborts on an event whose entry is null, so a version with more events needs more entries.
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale};

// The output's place in the desktop: its mode is in pixels, the desktop's coordinates are
// logical ones.
QRect Area(const LayerRing::Output& output) {
  // A mode of 3840 x 2160 at scale 2 covers 1920 x 1080 in the desktop.
  return {output.origin, output.modeSize / output.scale};
}

}  // namespace

LayerRing::LayerRing() : display_(wl_display_connect(nullptr)) {
  if (display_ == nullptr) {
    missing_ = "Halvo 5 cannot connect to the Wayland display (WAYLAND_DISPLAY) to show the ring.";
    return;
  }
  static const wl_registry_listener kRegistryListener = {Global, GlobalRemove};
  registry_.reset(wl_display_get_registry(display_.get()));
  wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
  // Global binds the outputs during the first round trip, and their events can only follow those
  // requests, so they need the second.
  wl_display_roundtrip(display_.get());  // the globals
  wl_display_roundtrip(display_.get());  // the outputs' places
  if (compositor_ == nullptr || shm_ == nullptr || shell_ == nullptr) {
    missing_ =
        "This Wayland compositor offers no layer shell (zwlr_layer_shell_v1), so Halvo 5 cannot "
        "show the ring above the other windows.";
  }
}

LayerRing::~LayerRing() {
  // The surface and the outputs are released here, while the display connection still exists.
  DestroySurface();
  outputs_.clear();
}

void LayerRing::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
  auto* self = static_cast<LayerRing*>(data);
  const auto bind = [&](const wl_interface* type, std::uint32_t highest) {
    return wl_registry_bind(registry, name, type, std::min(version, highest));
  };
  const std::string_view kind = interface;
  if (kind == wl_compositor_interface.name) {
    self->compositor_.reset(static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4)));
  } else if (kind == wl_shm_interface.name) {
    self->shm_.reset(static_cast<wl_shm*>(bind(&wl_shm_interface, 1)));
  } else if (kind == layer_shell::kShellInterface.name && version >= 1) {
    self->shell_.reset(static_cast<layer_shell::Shell*>(bind(&layer_shell::kShellInterface, 3)));
  } else if (kind == wp_viewporter_interface.name) {
    self->viewporter_.reset(static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1)));
  } else if (kind == wp_fractional_scale_manager_v1_interface.name) {
    self->fractionalScales_.reset(static_cast<wp_fractional_scale_manager_v1*>(
        bind(&wp_fractional_scale_manager_v1_interface, 1)));
  } else if (kind == wl_output_interface.name && version >= 2) {
    auto output = std::make_unique<Output>();
    output->name = name;
    output->output.reset(static_cast<wl_output*>(bind(&wl_output_interface, 2)));
    wl_output_add_listener(output->output.get(), &kOutputListener, output.get());
    self->outputs_.push_back(std::move(output));
  }
}

// An output unplugged: the surface on it goes, and is made again on another.
void LayerRing::GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<LayerRing*>(data);
  const auto gone = std::find_if(self->outputs_.begin(), self->outputs_.end(),
                                 [name](const auto& output) { return output->name == name; });
  if (gone == self->outputs_.end()) return;
  // The surface has to go before the output is erased, or surfaceOutput_ would point to a released
  // object.
  if (self->surfaceOutput_ == (*gone)->output.get()) self->DestroySurface();
  self->outputs_.erase(gone);
}

int LayerRing::Fd() const {
  return display_ != nullptr ? wl_display_get_fd(display_.get()) : -1;
}

bool LayerRing::Broken() const {
  return display_ == nullptr || wl_display_get_error(display_.get()) != 0;
}

// Preparing to read fails while events wait in the queue, so they are dispatched until it is
// empty. The flush sends pending requests before the caller sleeps, as their answers may be what
// it waits for.
void LayerRing::BeforePoll() {
  while (wl_display_prepare_read(display_.get()) != 0) wl_display_dispatch_pending(display_.get());
  wl_display_flush(display_.get());
}

void LayerRing::Flush() {
  wl_display_flush(display_.get());
}

void LayerRing::AfterPoll(bool readable) {
  // A prepared read must be ended by exactly one of these two calls. The dispatch after it runs
  // the listeners for what was read.
  if (readable) {
    wl_display_read_events(display_.get());
  } else {
    wl_display_cancel_read(display_.get());
  }
  wl_display_dispatch_pending(display_.get());
}

const LayerRing::Output* LayerRing::OutputAt(QPoint point) const {
  for (const auto& output : outputs_) {
    // Neighbouring outputs share no pixel: with an origin of 0 and a width of 1920, x = 1919 is
    // inside and 1920 belongs to the next. A pointer outside them all falls back to the first
    // output.
    if (Area(*output).contains(point)) return output.get();
  }
  return outputs_.empty() ? nullptr : outputs_.front().get();
}

void LayerRing::Show(const QImage& picture, unsigned serial, QPoint at, QPoint pointer) {
  const Output* output = OutputAt(pointer);
  if (picture.isNull() || output == nullptr) return Hide();
  // Without a viewport the picture is shown at a whole scale, the buffer's.
  const int scale = viewporter_ != nullptr && fractionalScales_ != nullptr
                        ? static_cast<int>(std::lround(picture.devicePixelRatio() * kScaleUnit))
                        : kScaleUnit * std::max(1, static_cast<int>(picture.devicePixelRatio()));
  const SurfaceFit across = FitSurface(picture.width(), scale);
  const SurfaceFit down = FitSurface(picture.height(), scale);
  const QSize size(across.logical, down.logical);
  // A surface's output and size are fixed by the compositor's configure: a new output or size
  // is a new surface.
  if (surface_ != nullptr && (surfaceOutput_ != output->output.get() || surfaceSize_ != size)) {
    DestroySurface();
  }
  if (surface_ == nullptr) MakeSurface(*output, size);
  if (!configured_) return;  // shown once the compositor has said so
  if (buffer_ == nullptr || bufferSerial_ != serial) {
    const QSize device(across.device, down.device);
    OwnedBuffer fresh = MakeBuffer(picture, device);
    if (fresh == nullptr) return;
    if (viewport_ != nullptr) {
      wp_viewport_set_destination(viewport_.get(), size.width(), size.height());
    } else {
      if (wl_surface_get_version(surface_.get()) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        wl_surface_set_buffer_scale(surface_.get(), scale / kScaleUnit);
      }
    }
    wl_surface_attach(surface_.get(), fresh.get(), 0, 0);
    wl_surface_damage(surface_.get(), 0, 0, size.width(), size.height());
    buffer_ = std::move(fresh);  // the old one goes: the compositor has the new one
    bufferSerial_ = serial;
    placed_ = false;
  }
  Place(at);
}

void LayerRing::Hide() {
  // The surface is not kept for later, so showing the ring again has to wait for a new configure.
  DestroySurface();
}

void LayerRing::Place(QPoint at) {
  // Margins count from the output's corner, not the desktop's: a corner at 2020, 50 on an output
  // that starts at 1920, 0 gives 100, 50.
  const QPoint margin = at - surfaceOrigin_;
  if (placed_ && margin == margin_) return;
  layer_shell::SetMargin(layer_.get(), margin.y(), 0, 0, margin.x());
  wl_surface_commit(surface_.get());
  margin_ = margin;
  placed_ = true;
}

void LayerRing::MakeSurface(const Output& output, QSize size) {
  static const layer_shell::SurfaceListener kListener = {Configure, Closed};
  surface_.reset(wl_compositor_create_surface(compositor_.get()));
  // Until the compositor says better: a surface made anew (in another size) on the same output
  // keeps the scale it had, so that no picture is painted again at the output's whole scale.
  preferredScale_ = output.preferredScale != 0 ? output.preferredScale : kScaleUnit * output.scale;
  if (viewporter_ != nullptr && fractionalScales_ != nullptr) {
    static const wp_fractional_scale_v1_listener kScaleListener = {PreferredScaleOf};
    viewport_.reset(wp_viewporter_get_viewport(viewporter_.get(), surface_.get()));
    fractionalScale_.reset(wp_fractional_scale_manager_v1_get_fractional_scale(
        fractionalScales_.get(), surface_.get()));
    wp_fractional_scale_v1_add_listener(fractionalScale_.get(), &kScaleListener, this);
  }
  const OwnedRegion nothing(wl_compositor_create_region(compositor_.get()));
  wl_surface_set_input_region(surface_.get(), nothing.get());
  layer_.reset(layer_shell::GetLayerSurface(shell_.get(), surface_.get(), output.output.get(),
                                            layer_shell::kOverlay, kScope));
  layer_shell::AddListener(layer_.get(), &kListener, this);
  layer_shell::SetSize(layer_.get(), size.width(), size.height());
  layer_shell::SetAnchor(layer_.get(), layer_shell::kAnchorTop | layer_shell::kAnchorLeft);
  layer_shell::SetExclusiveZone(layer_.get(), -1);
  layer_shell::SetKeyboardInteractivity(layer_.get(), 0);
  wl_surface_commit(surface_.get());  // no buffer yet: asks for the first configure
  surfaceOutput_ = output.output.get();
  surfaceOrigin_ = output.origin;
  surfaceSize_ = size;
  configured_ = false;
}

// The role and the surface's extensions before the surface, as the protocols ask, then the
// picture.
void LayerRing::DestroySurface() {
  layer_.reset();
  viewport_.reset();
  fractionalScale_.reset();
  surface_.reset();
  buffer_.reset();
  surfaceOutput_ = nullptr;
  configured_ = false;
  placed_ = false;
}

void LayerRing::Configure(void* data, layer_shell::Surface* surface, std::uint32_t serial,
                          std::uint32_t, std::uint32_t) {
  auto* self = static_cast<LayerRing*>(data);
  // The configure must be acknowledged before a buffer is committed. The size it suggests is not
  // used, since the surface has the picture's own.
  layer_shell::AckConfigure(surface, serial);
  self->configured_ = true;
}

void LayerRing::Closed(void* data, layer_shell::Surface*) {
  static_cast<LayerRing*>(data)->DestroySurface();
}

// Bounded as a monitor's scale is: from 1 to 8.
void LayerRing::PreferredScaleOf(void* data, wp_fractional_scale_v1*, std::uint32_t scale120) {
  auto* self = static_cast<LayerRing*>(data);
  self->preferredScale_ =
      static_cast<int>(std::clamp<std::uint32_t>(scale120, kScaleUnit, 8 * kScaleUnit));
  for (const auto& output : self->outputs_) {
    if (output->output.get() == self->surfaceOutput_)
      output->preferredScale = self->preferredScale_;
  }
}

// The picture in shared memory, as the compositor reads it: premultiplied ARGB, 32 bits a
// pixel in the machine's order, which is QImage's; in the top left corner of a buffer of
// `device` pixels, transparent beyond it (a new file reads as zeros).
OwnedBuffer LayerRing::MakeBuffer(const QImage& picture, QSize device) {
  const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int stride = device.width() * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * device.height();
  const OwnedFd fd(memfd_create("halvo5-ring", MFD_CLOEXEC));
  if (fd.Get() < 0) return nullptr;
  void* memory = MAP_FAILED;
  if (ftruncate(fd.Get(), static_cast<off_t>(size)) == 0) {
    memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
  }
  if (memory == MAP_FAILED) return nullptr;
  for (int row = 0; row < pixels.height(); ++row) {
    std::memcpy(static_cast<char*>(memory) + static_cast<std::size_t>(row) * stride,
                pixels.constScanLine(row), static_cast<std::size_t>(pixels.width()) * 4);
  }
  munmap(memory, size);
  const OwnedShmPool pool(
      wl_shm_create_pool(shm_.get(), fd.Get(), static_cast<std::int32_t>(size)));
  return OwnedBuffer(wl_shm_pool_create_buffer(pool.get(), 0, device.width(), device.height(),
                                               stride, WL_SHM_FORMAT_ARGB8888));
}

}  // namespace halvo::platform::kde

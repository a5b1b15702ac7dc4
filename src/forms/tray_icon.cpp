/*
 * Adds, removes and re-adds one tray icon and opens its menu. Until Loaded runs, visibility is
 * only recorded; from then on SetIconVisible acts at once. Tray messages and the new-taskbar
 * notice arrive as listener calls, and both handlers work inside the application's Guard.
 */
#include "forms/tray_icon.h"

#include "forms/application.h"
#include "forms/form.h"

namespace halvo::forms {
namespace {

constexpr std::size_t kMaxTip = 127;

}  // namespace

TCoolTrayIcon::TCoolTrayIcon(TApplication& app, TForm& owner, std::string name)
    : TObject(std::move(name)),
      app_(app),
      owner_(owner),
      window_(app.Platform(), platform::WindowKind::kHidden, "THalvoTrayIcon", this) {}

TCoolTrayIcon::~TCoolTrayIcon() {
  RemoveIcon();
}

void TCoolTrayIcon::SetIconVisible(bool visible) {
  iconVisible_ = visible;
  if (!loaded_) return;
  if (visible) {
    AddIcon();
  } else {
    RemoveIcon();
  }
}

void TCoolTrayIcon::Loaded() {
  loaded_ = true;
  owner_.Handle();
  owner_.AddShowWatcher([this] { OwnerShowing(); });
  if (iconVisible_) AddIcon();
}

void TCoolTrayIcon::AddIcon() {
  auto& platform = app_.Platform();
  const std::string tip = hint_.substr(0, kMaxTip);
  // The tray's answer decides whether RemoveIcon later has anything to delete; after a new taskbar
  // it also replaces the flag left from the old one.
  iconAdded_ = platform.NotifyIcon(platform::TrayAction::kAdd, window_.Id(), kIconId,
                                   platform.ProgramIcon(), tip);
  platform.NotifyIcon(platform::TrayAction::kSetVersion, window_.Id(), kIconId, 0, {});
  // A tray that shows the menu itself must have it before any press.
  if (iconAdded_ && popupMenu_ != nullptr && popupMenu_->AutoPopup()) {
    popupMenu_->OfferToTray(window_.Id(), kIconId);
  }
}

void TCoolTrayIcon::RemoveIcon() {
  // Lets the destructor follow an earlier hide without a second delete.
  if (!iconAdded_) return;
  app_.Platform().NotifyIcon(platform::TrayAction::kDelete, window_.Id(), kIconId, 0, {});
  iconAdded_ = false;
}

void TCoolTrayIcon::OwnerShowing() {
  auto& platform = app_.Platform();
  platform.SetForegroundWindow(app_.Handle());
  platform.SetForegroundWindow(owner_.Handle());
}

void TCoolTrayIcon::PopupAtCursor() {
  auto& platform = app_.Platform();
  platform::Point cursor;
  if (popupMenu_ == nullptr || !popupMenu_->AutoPopup() || !platform.GetCursorPos(cursor)) {
    return;
  }
  // Windows closes a tray menu on a click elsewhere only if its owner is in the foreground, so
  // this must come before Popup; the WM_NULL posted afterwards belongs to the same rule.
  platform.SetForegroundWindow(app_.Handle());
  platform.ProcessPendingMessages();
  popupMenu_->SetPopupComponent(this);
  popupMenu_->Popup(cursor.x, cursor.y);
  platform.PostMessageTo(owner_.Handle(), platform::kWmNull);
}

void TCoolTrayIcon::OnTrayNotify(unsigned mouseMessage) {
  app_.Guard([&] {
    const bool left = mouseMessage == platform::kWmLButtonDown && leftPopup_;
    if (left || mouseMessage == platform::kWmRButtonDown) PopupAtCursor();
  });
}

void TCoolTrayIcon::OnTaskbarCreated() {
  app_.Guard([this] {
    if (iconVisible_ && loaded_) AddIcon();
  });
}

}  // namespace halvo::forms

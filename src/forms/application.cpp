/*
 * Shows the main form, pumps messages until told to stop and takes the forms down again. Notices
 * from the platform arrive through the private listener methods, which run forms' and callers'
 * code inside Guard, so that an error ends in a message box and not in the platform's dispatch.
 * The loop in Run ends through terminated_, set when WaitAndDispatch returns false or when the
 * session ends.
 */
#include "forms/application.h"

#include <algorithm>

namespace halvo::forms {

TApplication* Application = nullptr;

// "Disk full" becomes "Disk full.", while "Done!" stays as it is because '!' sorts before '.'. The
// empty test comes first, as back() needs a character.
std::string ErrorBoxText(std::string message) {
  if (!message.empty() && message.back() > '.') message += '.';
  return message;
}

TApplication::TApplication(platform::Platform& platform) : platform_(platform) {
  platform::WindowParams params;
  params.kind = platform::WindowKind::kApplication;
  params.className = "THalvoApplication";
  handle_ = platform_.CreateNativeWindow(params, this);
  layeredWindows_ = platform_.BindLayeredWindows();
  platform_.WatchTaskbarCreated();
  Application = this;
}

TApplication::~TApplication() {
  // The forms go first, while COM and the application window still exist.
  DestroyForms();
  if (comInitialized_) platform_.UninitializeCom();
  platform_.DestroyWindow(handle_);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  platform_.InitializeCom();
  // Set only after the call returns, so the destructor uninitializes COM only if Initialize got
  // this far.
  comInitialized_ = true;
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  platform_.SetWindowCaption(handle_, title_);
}

void TApplication::Run() {
  if (mainForm_ != nullptr) {
    switch (platform_.StartupShowCommand()) {
      case platform::ShowCommand::kShowMinNoActive:
        Minimize();  // the main form stays hidden until something shows it
        break;
      case platform::ShowCommand::kShowMaximized:
        mainForm_->SetWindowState(TWindowState::wsMaximized);
        mainForm_->SetVisible(true);
        break;
      default:
        mainForm_->SetVisible(true);
        break;
    }
  }
  while (!terminated_) {
    if (!platform_.WaitAndDispatch()) terminated_ = true;
  }
}

void TApplication::HelpShowTopic(const std::string& topic) {
  // Neither form has a help file of its own, so the current one is the application's.
  helpSystem_.ShowTopicHelp(topic, helpFile_);
}

void TApplication::Terminate() {
  platform_.PostQuit(0);
}

void TApplication::Minimize() {
  platform_.ShowWindow(handle_, platform::ShowCommand::kMinimize);
}

void TApplication::DestroyForms() {
  for (auto& form : forms_) {
    // HandleAllocated is asked first so that no window is made just to be hidden.
    if (form->HandleAllocated() && form->Visible()) {
      platform_.ShowWindow(form->Handle(), platform::ShowCommand::kHide);
    }
  }
  while (!forms_.empty()) {
    // Cleared before the form is destroyed, so a close request arriving meanwhile finds null and
    // not a dying form.
    if (forms_.back().get() == mainForm_) mainForm_ = nullptr;
    forms_.pop_back();
  }
}

void TApplication::NormalizeTopMosts() {
  if (topMostLevel_.Enter()) {
    topMostList_.clear();
    const platform::WindowId mainWindow = mainForm_ != nullptr && mainForm_->HandleAllocated()
                                              ? mainForm_->Handle()
                                              : platform::kNoWindow;
    // Windows of other owners are passed over. With own windows A (topmost), B (topmost), C
    // (normal), D (topmost) in this order, A and B are listed and the scan stops at C, so D is
    // left alone.
    for (const platform::TopLevelWindow& w : platform_.TopLevelWindows()) {
      if (w.owner != handle_) continue;
      const bool topMost = (w.exStyle & platform::kExTopMost) != 0;
      if (!topMost || w.id == mainWindow) break;
      topMostList_.push_back(w.id);
    }
    for (platform::WindowId w : topMostList_) {
      platform_.SetWindowPos(
          w, platform::kInsertNoTopMost, 0, 0, 0, 0,
          platform::kPosNoMove | platform::kPosNoSize | platform::kPosNoActivate);
    }
  }
}

void TApplication::RestoreTopMosts() {
  if (!topMostLevel_.Leave()) return;
  // Runs backwards because each window made topmost lands above the earlier ones: for the list A,
  // B, B is raised first and A ends above it again.
  for (auto it = topMostList_.rbegin(); it != topMostList_.rend(); ++it) {
    platform_.SetWindowPos(*it, platform::kInsertTopMost, 0, 0, 0, 0,
                           platform::kPosNoMove | platform::kPosNoSize | platform::kPosNoActivate);
  }
  topMostList_.clear();
}

void TApplication::ShowException(const std::exception& error) {
  platform_.ShowMessageBox(handle_, ErrorBoxText(error.what()), title_,
                           platform::kMbOk | platform::kMbIconError);
}

void TApplication::OnCloseRequest() {
  Guard([this] {
    if (mainForm_ != nullptr) mainForm_->Close();
  });
}

void TApplication::OnEndSession(bool ending) {
  if (!ending) return;
  // Saving comes before the flag, since Run leaves its loop once this notice has been handled.
  OnSaveSession();
  terminated_ = true;
}

void TApplication::OnSaveSession() {
  if (onSaveSession_) Guard(onSaveSession_);
}

}  // namespace halvo::forms

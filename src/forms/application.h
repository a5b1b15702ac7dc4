// TApplication: the application object. It owns the hidden application window, the forms and
// the run loop.
//
// Rules the program relies on:
// - The first form created becomes the main form; its native window is made at once.
// - Run applies the launcher's show state to the main form, shows it, and dispatches messages
//   until Terminated. Terminate posts the quit message; taking it sets Terminated.
// - An error that escapes a handler is shown in the standard error box (the message, a full
//   stop added when its last character sorts after '.', the title as caption, the error icon)
//   and the loop carries on.
// - NormalizeTopMosts keeps a nesting counter: only a call that finds it at 0 demotes the
//   application's own topmost windows (other than the main form) that stand above its first own
//   window that is not one of them; every call raises it (up to a limit, never wrapping to 0),
//   RestoreTopMosts lowers it and on 0 makes the demoted windows topmost again.
// - A close request to the application window closes the main form. The end-session query is
//   answered yes; the final notice only sets Terminated.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms/help.h"
#include "forms/nesting_level.h"
#include "platform/platform.h"

namespace halvo::forms {

class TApplication : private platform::WindowListener {
 public:
  // Creates the application window, binds the colour-key transparency entry and watches for a
  // new taskbar.
  explicit TApplication(platform::Platform& platform);
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  platform::Platform& Platform() const { return platform_; }
  platform::WindowId Handle() const { return handle_; }
  bool LayeredWindowsAvailable() const { return layeredWindows_; }

  void Initialize();
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);
  const std::string& HelpFile() const { return helpFile_; }
  THelpSystem& HelpSystem() { return helpSystem_; }
  // Shows a topic of the current help file through the help system.
  void HelpShowTopic(const std::string& topic);
  // Handles every message already waiting.
  void ProcessMessages() { platform_.ProcessPendingMessages(); }
  void SetHelpFile(const std::string& helpFile) { helpFile_ = helpFile; }

  // Creates a form of type T into `reference` (set before the form's OnCreate runs).
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>(*this);
    reference = form.get();
    forms_.push_back(std::move(form));
    reference->DoCreate();
    if (mainForm_ == nullptr) {
      mainForm_ = reference;
      mainForm_->Handle();
    }
  }
  TForm* MainForm() const { return mainForm_; }

  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void Minimize();
  // Stores what the session should keep: runs at a checkpoint of the session and at the final
  // end-of-session notice, before Terminated is set.
  void SetOnSaveSession(std::function<void()> handler) { onSaveSession_ = std::move(handler); }

  // Destroys the forms: owned windows hidden first, then the forms in reverse creation order.
  void DestroyForms();

  void NormalizeTopMosts();
  void RestoreTopMosts();

  // Shows an error in the standard error box.
  void ShowException(const std::exception& error);
  // Runs `action`, showing any error that escapes it in the standard error box.
  template <class F>
  void Guard(F&& action) noexcept {
    try {
      action();
    } catch (const std::exception& error) {
      ShowException(error);
    } catch (...) {
      ShowException(std::runtime_error("Unknown error"));
    }
  }

 private:
  void OnCloseRequest() override;
  void OnEndSession(bool ending) override;
  void OnSaveSession() override;

  platform::Platform& platform_;
  platform::WindowId handle_ = platform::kNoWindow;
  bool layeredWindows_ = false;
  bool comInitialized_ = false;
  std::string title_;
  std::string helpFile_;
  THelpSystem helpSystem_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  std::function<void()> onSaveSession_;
  NestingLevel topMostLevel_;
  std::vector<platform::WindowId> topMostList_;
};

// The program's application object, while one exists.
extern TApplication* Application;

// The standard error box's text for a message.
std::string ErrorBoxText(std::string message);

}  // namespace halvo::forms

#include "shell/halvo5.h"

#include "dialog/settings_dialog.h"
#include "forms/application.h"
#include "forms/file_path.h"
#include "forms/help.h"
#include "forms/timer_resolution.h"
#include "ring/ring_form.h"

namespace halvo {
namespace {

// Runs while the guard is held: creates both windows, lets the ring's Settings command show the
// dialog, and runs the loop until the ring closes.
void RunForms(forms::TApplication& app) {
  app.Initialize();
  app.SetTitle(kTitle);
  app.SetHelpFile(forms::ExeFolder(app.Platform()) + kHelpFileName);
  app.CreateForm(Form1);
  app.CreateForm(Form2);
  Form1->SetOnSettings([] { Form2->Show(); });
  app.Run();
}

}  // namespace

int Main(platform::Platform& platform) {
  forms::TApplication app(platform);
  forms::TimerResolution resolution(platform, 1);
  forms::THtmlHelpViewer helpViewer(platform, app.HelpSystem());

  const platform::MutexResult guard = platform.CreateNamedMutex(kInstanceGuardName);
  if (guard.handle == 0 || guard.lastError != 0) return 0;  // another instance runs

  int exitCode = 0;
  try {
    RunForms(app);
  } catch (const std::exception& error) {
    // Nothing but the start-up itself is outside a handler here.
    app.ShowException(error);
    exitCode = 1;
  }
  platform.CloseHandle(guard.handle);
  app.DestroyForms();
  Form1 = nullptr;
  Form2 = nullptr;
  return exitCode;
}

}  // namespace halvo

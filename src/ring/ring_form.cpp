#include "ring/ring_form.h"

#include "forms/application.h"
#include "res/ring_form_description.h"

namespace halvo {

TForm1* Form1 = nullptr;

TForm1::TForm1(forms::TApplication& app)
    : TForm(app, res::kForm1),
      Shape1("Shape1", [this] { Invalidate(); }),
      Timer1(app, "Timer1"),
      PopupMenu1(app, "PopupMenu1"),
      CoolTrayIcon1(app, *this, "CoolTrayIcon1"),
      dwm_(app.Platform()) {
  AddControl(Shape1);
  AddTimer(Timer1);
  AddPopupMenu(PopupMenu1);
  AddTrayIcon(CoolTrayIcon1);
  Load(Handlers());
  // Logging off ends the program without the close sequence; the changes are kept all the same.
  app.SetOnSaveSession([this] { SaveForSession(); });
}

TForm1::~TForm1() {
  Application().SetOnSaveSession(nullptr);
}

forms::THandlerTable TForm1::Handlers() {
  forms::THandlerTable table;
  table.notify["FormCreate"] = [this](forms::TObject* s) { FormCreate(s); };
  table.notify["Timer1Timer"] = [this](forms::TObject* s) { Timer1Timer(s); };
  table.notify["Settings1Click"] = [this](forms::TObject* s) { Settings1Click(s); };
  table.notify["ShowHide1Click"] = [this](forms::TObject* s) { ShowHide1Click(s); };
  table.notify["Help1Click"] = [this](forms::TObject* s) { Help1Click(s); };
  table.notify["Exit1Click"] = [this](forms::TObject* s) { Exit1Click(s); };
  table.close["FormClose"] = [this](forms::TObject* s, forms::TCloseAction& a) { FormClose(s, a); };
  return table;
}

void TForm1::FormCreate(forms::TObject*) {
  GuardComposition();
  RegisterHotKeys();
  if (checkwhichdrive() == platform::kDriveRemovable) {
    removdriveini();
  } else {
    fixeddriveini();
  }
  RemoveTaskbarButton();
}

void TForm1::FormClose(forms::TObject*, forms::TCloseAction&) {
  UnregisterHotKeys();
  try {
    SaveSettings();
  } catch (const std::exception& error) {
    if (!saveFailedBefore_) {
      // The close is abandoned so that the user can free the file and try again; the
      // program runs on with its hot keys.
      saveFailedBefore_ = true;
      RegisterHotKeys();
      throw;
    }
    // Told once already and asked again to leave: say it again, then let the program end.
    Application().ShowException(error);
  }
}

void TForm1::Timer1Timer(forms::TObject*) {
  auto& platform = Application().Platform();
  platform::Point cursor;
  if (platform.GetCursorPos(cursor)) {
    SetLeft(cursor.x - Width() / 2);
    SetTop(cursor.y - Height() / 2);
  }
  Application().NormalizeTopMosts();
  platform.SetWindowPos(Handle(), platform::kInsertTopMost, 0, 0, 0, 0,
                        platform::kPosNoSize | platform::kPosNoMove | platform::kPosNoActivate);
}

void TForm1::RemoveTaskbarButton() {
  auto& platform = Application().Platform();
  const platform::WindowId app = Application().Handle();
  platform.ShowWindow(app, platform::ShowCommand::kHide);
  platform.SetExStyle(app, platform.GetExStyle(app) | platform::kExToolWindow);
  platform.ShowWindow(app, platform::ShowCommand::kShow);
}

}  // namespace halvo

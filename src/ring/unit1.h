// TForm1: the ring window. A borderless, always-on-top square, transparent except for the
// ring's outline, that a 1 ms tick keeps centred on the mouse cursor. It is the main form:
// closing it ends the program.
#pragma once

#include "forms/form.h"
#include "forms/shape.h"
#include "forms/timer.h"
#include "ring/ring_appearance.h"

namespace halvo {

class TForm1 : public forms::TForm {
 public:
  explicit TForm1(forms::TApplication& app);

  forms::TShape Shape1;
  forms::TTimer Timer1;

  // The creation sequence, run once after loading.
  void FormCreate(forms::TObject* sender);
  // The close sequence, run by Close before the program ends.
  void FormClose(forms::TObject* sender, forms::TCloseAction& action);
  // Re-centres the window on the cursor and puts it back on top.
  void Timer1Timer(forms::TObject* sender);

 private:
  forms::THandlerTable Handlers();
  // Makes the application window a tool window, so the program has no taskbar button.
  void RemoveTaskbarButton();
};

extern TForm1* Form1;

}  // namespace halvo

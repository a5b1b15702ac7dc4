// TForm2: the settings dialog. Created hidden at start-up and shown by the Settings command,
// it reads the ring's shape, size and band width into its controls each time it opens and
// writes every change straight into the ring window, which shows it at once.
#pragma once

#include <memory>
#include <vector>

#include "forms/controls.h"
#include "forms/form.h"
#include "forms/shape.h"

namespace halvo {

class TForm2 : public forms::TForm {
 public:
  explicit TForm2(forms::TApplication& app);

  forms::TRadioGroup RadioGroup1;
  forms::TGroupBox GroupBox1;
  forms::TScrollBar ScrollBar1;
  forms::TGroupBox GroupBox3;
  forms::TScrollBar ScrollBar2;
  forms::TGroupBox GroupBox2;
  forms::TBitBtn BitBtn1;
  // The colour swatches Shape1 to Shape16, in the Colour group.
  forms::TShape& Swatch(int number) const { return *swatches_.at(number - 1); }

  // Copies the ring's shape, size and band width into the controls.
  void FormShow(forms::TObject* sender);
  void RadioGroup1Click(forms::TObject* sender);
  void ScrollBar1Change(forms::TObject* sender);
  void ScrollBar2Change(forms::TObject* sender);
  // Any mouse button released over a swatch gives the ring that swatch's colour.
  void ChangeColour(forms::TObject* sender, forms::TMouseButton button, int x, int y);
  void BitBtn1Click(forms::TObject* sender);

 private:
  forms::THandlerTable Handlers();

  std::vector<std::unique_ptr<forms::TShape>> swatches_;
};

extern TForm2* Form2;

}  // namespace halvo

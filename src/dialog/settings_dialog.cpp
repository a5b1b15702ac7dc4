/*
 * Connects the dialog's controls to the ring window. The change handlers copy a control's value
 * into the global Form1, and FormShow copies the other way. No setting is held here, so closing
 * the dialog has nothing to apply or undo. Form1 is used without a null test, so it must be set
 * before the dialog is shown.
 */
#include "dialog/settings_dialog.h"

#include "res/settings_dialog_description.h"
#include "ring/ring_form.h"

namespace halvo {

TForm2* Form2 = nullptr;

TForm2::TForm2(forms::TApplication& app)
    : TForm(app, res::kForm2),
      RadioGroup1(*this, "RadioGroup1", [this] { Invalidate(); }),
      GroupBox1("GroupBox1", [this] { Invalidate(); }),
      ScrollBar1(*this, "ScrollBar1"),
      GroupBox3("GroupBox3", [this] { Invalidate(); }),
      ScrollBar2(*this, "ScrollBar2"),
      GroupBox2("GroupBox2", [this] { Invalidate(); }),
      BitBtn1(*this, "BitBtn1") {
  // The controls are members, so they are destroyed before the TForm base, and ~TWinControl can
  // still call RemoveWinControl on it.
  AddControl(RadioGroup1);
  AddControl(GroupBox1);
  AddControl(GroupBox3);
  AddControl(GroupBox2);
  for (int number = 1; number <= 16; ++number) {
    // Each swatch is a separate heap object, so the reference given to AddControl stays valid
    // while the vector grows.
    swatches_.push_back(std::make_unique<forms::TShape>("Shape" + std::to_string(number),
                                                        [this] { Invalidate(); }));
    AddControl(*swatches_.back());
  }
  AddWinControl(ScrollBar1);
  AddWinControl(ScrollBar2);
  AddWinControl(BitBtn1);
  Load(Handlers());
}

forms::THandlerTable TForm2::Handlers() {
  forms::THandlerTable table;
  table.notify["FormShow"] = [this](forms::TObject* s) { FormShow(s); };
  table.notify["RadioGroup1Click"] = [this](forms::TObject* s) { RadioGroup1Click(s); };
  table.notify["ScrollBar1Change"] = [this](forms::TObject* s) { ScrollBar1Change(s); };
  table.notify["ScrollBar2Change"] = [this](forms::TObject* s) { ScrollBar2Change(s); };
  table.notify["BitBtn1Click"] = [this](forms::TObject* s) { BitBtn1Click(s); };
  table.mouse["ChangeColour"] = [this](forms::TObject* s, forms::TMouseButton b, int x, int y) {
    ChangeColour(s, b, x, y);
  };
  return table;
}

void TForm2::FormShow(forms::TObject*) {
  // A setter that changes its control also fires the change handler, which writes the value back
  // to the ring. The bars clamp to their range first, so it is the clamped value that goes back.
  RadioGroup1.SetItemIndex(Form1->Shape1.Shape() == forms::TShapeType::stCircle ? 0 : 1);
  ScrollBar1.SetPosition(Form1->ClientWidth());
  ScrollBar2.SetPosition(Form1->Shape1.Pen().Width());
}

void TForm2::RadioGroup1Click(forms::TObject*) {
  Form1->Shape1.SetShape(RadioGroup1.ItemIndex() == 0 ? forms::TShapeType::stCircle
                                                      : forms::TShapeType::stRectangle);
}

void TForm2::ScrollBar1Change(forms::TObject*) {
  // One position drives both sides, which keeps the window square.
  Form1->SetClientWidth(ScrollBar1.Position());
  Form1->SetClientHeight(ScrollBar1.Position());
}

void TForm2::ScrollBar2Change(forms::TObject*) {
  Form1->Shape1.Pen().SetWidth(ScrollBar2.Position());
}

void TForm2::ChangeColour(forms::TObject* sender, forms::TMouseButton, int, int) {
  const auto* swatch = dynamic_cast<const forms::TShape*>(sender);
  // The cast gives null for a sender that is not a shape, and the ring then keeps its colour.
  if (swatch != nullptr) Form1->Shape1.Pen().SetColor(swatch->Brush().Color());
}

void TForm2::BitBtn1Click(forms::TObject*) {
  Close();
}

}  // namespace halvo

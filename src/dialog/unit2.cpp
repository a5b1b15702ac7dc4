/*
 * Builds the form from its description alone, with no handlers.
 */
#include "dialog/unit2.h"

#include "res/unit2_form.h"

namespace halvo {

TForm2* Form2 = nullptr;

TForm2::TForm2(forms::TApplication& app) : TForm(app, res::kForm2) {
  Load({});
}

}  // namespace halvo

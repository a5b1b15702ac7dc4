// TForm2: the settings dialog. Created hidden at start-up; a command shows it.
#pragma once

#include "forms/form.h"

namespace halvo {

class TForm2 : public forms::TForm {
 public:
  explicit TForm2(forms::TApplication& app);
};

extern TForm2* Form2;

}  // namespace halvo

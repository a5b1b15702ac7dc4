// The settings dialog as built: a stay-on-top dialog with a caption bar and sizeable frame,
// created hidden.
#pragma once

#include "forms/form_description.h"

namespace halvo::res {

inline constexpr forms::FormDescription kForm2 = {
    .className = "TForm2",
    .name = "Form2",
    .caption = "Halvo 5 Settings",
    .borderStyle = forms::TBorderStyle::bsSizeable,
    .formStyle = forms::TFormStyle::fsStayOnTop,
    .color = 0x00F0F0F0,
    .left = 620,
    .top = 130,
    .clientWidth = 281,
    .clientHeight = 318,
    .font = {"MS Sans Serif", -11},
    .textHeight = 13,
};

}  // namespace halvo::res

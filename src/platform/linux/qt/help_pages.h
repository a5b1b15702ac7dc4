// Help pages in the desktop's browser, for the program that asks for a page of its compiled
// help file: the page it was made from is opened instead.
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/posix/launch.h"
#include "platform/linux/qt/message_boxes.h"

namespace halvo::platform::qt {

class HelpPages {
 public:
  explicit HelpPages(MessageBoxes& boxes) : boxes_(boxes) {}
  // Opens "folder/Name.chm::/page.htm" as its page; `program` is the running program's file.
  void Open(std::string_view location, const std::string& program);

 private:
  MessageBoxes& boxes_;
  posix::Launcher launcher_;
};

}  // namespace halvo::platform::qt

// The program's message boxes: those it waits on, as Windows' MessageBox, and those it only
// tells, which block nothing of the program's while they show. Each is said on standard error
// too, where a desktop's session log keeps it.
#pragma once

#include <QMessageBox>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform::qt {

class MessageBoxes {
 public:
  // `icon` is a Windows box's icon flag (kMbIconError and the like).
  void Show(std::string_view text, std::string_view caption, unsigned icon);
  // Shows a box under the application's caption and returns at once.
  void Tell(const std::string& text, unsigned icon);
  // The caption of the boxes the program tells: the application's.
  void SetCaption(std::string_view caption) { caption_ = caption; }
  const std::string& Caption() const { return caption_; }
  // Closes every box still open, so that the end waits for nobody.
  static void CloseAll();

 private:
  std::string caption_;
  std::vector<std::unique_ptr<QMessageBox>> told_;
};

}  // namespace halvo::platform::qt

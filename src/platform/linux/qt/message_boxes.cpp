#include "platform/linux/qt/message_boxes.h"

#include <QApplication>

#include "platform/linux/desktop.h"

namespace halvo::platform::qt {
namespace {

// A box with an OK button, above other windows.
std::unique_ptr<QMessageBox> MakeBox(std::string_view text, std::string_view caption,
                                     unsigned icon) {
  Warn(std::string(text));
  auto box =
      std::make_unique<QMessageBox>(icon == kMbIconError         ? QMessageBox::Critical
                                    : icon == kMbIconWarning     ? QMessageBox::Warning
                                    : icon == kMbIconInformation ? QMessageBox::Information
                                                                 : QMessageBox::NoIcon,
                                    QString::fromStdString(std::string(caption)),
                                    QString::fromStdString(std::string(text)), QMessageBox::Ok);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  return box;
}

}  // namespace

void MessageBoxes::Show(std::string_view text, std::string_view caption, unsigned icon) {
  MakeBox(text, caption, icon)->exec();
}

// The program waits for no answer: the box blocks no window of the program's, the settings
// dialog among them, while it shows.
void MessageBoxes::Tell(const std::string& text, unsigned icon) {
  std::erase_if(told_, [](const auto& box) { return !box->isVisible(); });
  told_.push_back(MakeBox(text, caption_, icon));
  told_.back()->setWindowModality(Qt::NonModal);
  told_.back()->show();
}

void MessageBoxes::CloseAll() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
      box->done(QMessageBox::Ok);
    }
  }
}

}  // namespace halvo::platform::qt

// The help system: topic viewers registered in order; the first that understands a topic in
// the current help file shows it.
//
// The HTML Help viewer understands a help file whose name ends in ".chm" (the text from the
// path's last '.', without regard to case). It shows topic T of file F by calling HtmlHelpA
// (bound at run time from "HHCtrl.ocx", which stays loaded) with no owner window, the location
// "F::/T" and HH_DISPLAY_TOPIC, where T gets ".htm" unless it ends in ".htm" or ".html" and a
// file name without a folder gets the executable's folder in front. Without the library or its
// entry it does nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace halvo::forms {

class THelpViewer {
 public:
  virtual ~THelpViewer() = default;
  virtual bool UnderstandsTopic(const std::string& helpFile) const = 0;
  virtual void ShowTopic(const std::string& topic, const std::string& helpFile) = 0;
};

class THelpSystem {
 public:
  void Register(THelpViewer& viewer) { viewers_.push_back(&viewer); }
  void Unregister(THelpViewer& viewer);
  // Raises Error "No topic-based help system installed" when no viewer is registered.
  void ShowTopicHelp(const std::string& topic, const std::string& helpFile);

 private:
  std::vector<THelpViewer*> viewers_;
};

class THtmlHelpViewer final : public THelpViewer {
 public:
  // Loads the HTML Help library and registers with the help system.
  THtmlHelpViewer(platform::Platform& platform, THelpSystem& helpSystem);
  ~THtmlHelpViewer() override;

  bool UnderstandsTopic(const std::string& helpFile) const override;
  void ShowTopic(const std::string& topic, const std::string& helpFile) override;
  // The location HtmlHelpA is asked for.
  std::string Location(const std::string& topic, const std::string& helpFile) const;

 private:
  platform::Platform& platform_;
  THelpSystem& helpSystem_;
  platform::EntryId htmlHelp_ = 0;
};

inline constexpr unsigned kHhDisplayTopic = 0;

}  // namespace halvo::forms

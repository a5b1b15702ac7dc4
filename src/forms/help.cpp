/*
 * Passes a help request to the first registered viewer that understands the help file, and shows
 * .chm topics through HTML Help. The HTML viewer registers itself when built and unregisters when
 * destroyed, so the help system must outlive it. Viewers are held as plain pointers, in
 * registration order.
 */
#include "forms/help.h"

#include <algorithm>
#include <cctype>

#include "forms/error.h"
#include "forms/file_path.h"

namespace halvo::forms {
namespace {

std::string Lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Extension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

}  // namespace

void THelpSystem::Unregister(THelpViewer& viewer) {
  std::erase(viewers_, &viewer);
}

void THelpSystem::ShowTopicHelp(const std::string& topic, const std::string& helpFile) {
  if (viewers_.empty()) throw Error("No topic-based help system installed");
  for (THelpViewer* viewer : viewers_) {
    // The first match ends the search; when no viewer understands the file, the call returns
    // without showing anything.
    if (viewer->UnderstandsTopic(helpFile)) {
      viewer->ShowTopic(topic, helpFile);
      return;
    }
  }
}

THtmlHelpViewer::THtmlHelpViewer(platform::Platform& platform, THelpSystem& helpSystem)
    : platform_(platform), helpSystem_(helpSystem) {
  const platform::HandleId library = platform_.LoadRuntimeLibrary("HHCtrl.ocx");
  // htmlHelp_ stays 0 when the library or its entry is missing; the viewer still registers, and
  // ShowTopic then does nothing.
  if (library != 0) htmlHelp_ = platform_.FindEntry(library, "HtmlHelpA");
  helpSystem_.Register(*this);
}

THtmlHelpViewer::~THtmlHelpViewer() {
  helpSystem_.Unregister(*this);
}

bool THtmlHelpViewer::UnderstandsTopic(const std::string& helpFile) const {
  return Lower(Extension(helpFile)) == ".chm";
}

std::string THtmlHelpViewer::Location(const std::string& topic, const std::string& helpFile) const {
  std::string file = helpFile;
  if (ExtractFilePath(file, platform_.Paths()).empty()) file = ExeFolder(platform_) + file;
  std::string page = topic;
  const std::string extension = Lower(Extension(page));
  // Topic "intro" becomes "intro.htm", while "intro.HTML" keeps its spelling because only the
  // tested copy is lowered.
  if (extension != ".htm" && extension != ".html") page += ".htm";
  return file + "::/" + page;
}

void THtmlHelpViewer::ShowTopic(const std::string& topic, const std::string& helpFile) {
  if (htmlHelp_ == 0) return;
  platform_.CallHtmlHelp(htmlHelp_, platform::kNoWindow, Location(topic, helpFile), kHhDisplayTopic,
                         0);
}

}  // namespace halvo::forms

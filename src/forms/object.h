// Named components and the event types that bind them to handlers.
#pragma once

#include <functional>
#include <string>

namespace halvo::forms {

class TObject {
 public:
  explicit TObject(std::string name = {}) : name_(std::move(name)) {}
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

}  // namespace halvo::forms

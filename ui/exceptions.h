// The exceptions a click handler may raise. The application's exception
// display shows their message; nothing else catches them.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace kelvorin {

class Exception : public std::exception {
 public:
  explicit Exception(std::string_view message) : message_(message) {}
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A text that is not a valid integer (StrToInt).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kelvorin

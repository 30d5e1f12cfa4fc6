// Result — the host's one form of an operation's outcome: success, or failure with its reason, a
// text for the user that already names what failed ("preferences database P: corrupt"). The
// operation's data travels in its return value or out-parameters as before; a Result says only
// whether it worked and why not. [[nodiscard]]: a caller that means to drop a failure says so
// with (void). A plain value.
#pragma once

#include <string>
#include <utility>

namespace ondrel::host {

class [[nodiscard]] Result {
 public:
  static Result Ok() { return Result(); }
  // A failure; an empty reason still fails (and reads "failed").
  static Result Failure(std::string reason) {
    Result result;
    result.mFailed = true;
    result.mError = reason.empty() ? std::string("failed") : std::move(reason);
    return result;
  }

  bool ok() const { return !mFailed; }
  explicit operator bool() const { return !mFailed; }
  // Empty for success.
  std::string const& error() const { return mError; }

 private:
  Result() = default;

  bool mFailed = false;
  std::string mError;
};

}  // namespace ondrel::host

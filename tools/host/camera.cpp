/*
 * Words a failed module call as an Error whose message shows the call as it was made, for instance
 * "camera 2: ptz_aux(2, 1) failed with -1".
 */
#include "host/camera.hpp"

#include <cstring>

namespace vazedada::host {

std::string Camera::arguments_text(std::initializer_list<int> args) {
  std::string text;
  for (const int arg : args) {
    text += (text.empty() ? "" : ", ") + std::to_string(arg);
  }
  return text;
}

Error Camera::failure(const char* call, const std::string& arguments, int result,
                      int error_number) const {
  std::string message = "camera " + std::to_string(address_) + ": " + call + "(" + arguments +
                        ") failed with " + std::to_string(result);
  // Zero means the module left no reason, so the message ends at the result.
  if (error_number != 0) {
    message += std::string(": ") + std::strerror(error_number);
  }
  return Error{std::move(message), address_, call, result, error_number};
}

}  // namespace vazedada::host

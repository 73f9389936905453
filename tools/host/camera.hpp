// One camera on a line: its own copy of the module, bound to the line's
// port at its address, so its speed, movement, lens and tour state are its
// alone. Every call goes through the line's lock: frames of two cameras
// never interleave on the wire, and a call waits while another camera's
// call on the same line is in progress (on any thread).
#pragma once

#include <cerrno>
#include <initializer_list>
#include <memory>
#include <string>

#include "host/entry_points.hpp"
#include "host/line.hpp"
#include "host/module_copy.hpp"
#include "host/result.hpp"

namespace vazedada::host {

// The exported name of an entry point slot, "ptz_set_move" for
// &EntryPoints::set_move; "?" for none.
template <typename Slot>
[[nodiscard]] const char* entry_point_name(Slot EntryPoints::*slot) {
  EntryPoints table;
  const char* found = "?";
  const void* wanted = &(table.*slot);
  for_each_entry_point(table, [&](const char* name, auto& candidate) {
    if (static_cast<const void*>(&candidate) == wanted) {
      found = name;
    }
  });
  return found;
}

class Camera {
 public:
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;
  ~Camera() = default;

  [[nodiscard]] int address() const { return address_; }
  [[nodiscard]] Line& line() const { return line_; }

  // Calls one of the module's int entry points on this camera's copy with
  // `args`, holding the line's lock:
  //   camera.call(&EntryPoints::set_move, PTZ_MOVE_RIGHT)
  //   camera.call(&EntryPoints::aux, 2, 1)
  // Returns what the entry point returned when it is 0 or more. A result
  // below 0 is an Error naming the camera, the call and its arguments, the
  // result and errno when the module left a reason there.
  template <typename... Params, typename... Args>
  Result<int> call(int (*EntryPoints::*slot)(Params...), Args... args) {
    int error_number = 0;
    const int result = line_.locked([&] {
      errno = 0;
      const int answer = (copy_->entry_points().*slot)(static_cast<Params>(args)...);
      error_number = errno;
      return answer;
    });
    if (result >= 0) {
      return result;
    }
    return failure(entry_point_name(slot), arguments_text({static_cast<int>(args)...}), result,
                   error_number);
  }

  // This camera's own entry points, for what needs no lock (the records,
  // delay_usec) and for measuring. Calling a command through them bypasses
  // the line's lock.
  [[nodiscard]] const EntryPoints& entry_points() const { return copy_->entry_points(); }

  // Loaded by Line::camera().
  Camera(Line& line, int address, std::unique_ptr<ModuleCopy> copy)
      : line_(line), address_(address), copy_(std::move(copy)) {}

 private:
  [[nodiscard]] static std::string arguments_text(std::initializer_list<int> args);
  [[nodiscard]] Error failure(const char* call, const std::string& arguments, int result,
                              int error_number) const;

  Line& line_;
  int address_;
  std::unique_ptr<ModuleCopy> copy_;
};

}  // namespace vazedada::host

// The kit's C interface (vazedada_kit.h): the line handle a C host holds,
// and the one way every exported function runs its work, so that no C++
// exception crosses into C and every failure leaves a code and a text.
#pragma once

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "host/line.hpp"
#include "vazedada_kit.h"

struct vazedada_kit_line {
  explicit vazedada_kit_line(std::unique_ptr<vazedada::host::Line> opened)
      : line(std::move(opened)) {}

  std::unique_ptr<vazedada::host::Line> line;

  // Keeps `text` as the line's latest failure and returns `code`. Never
  // throws: without memory for the text the previous one stays.
  int fail(int code, const std::string& text) noexcept;
  // Copies the kept text, as vazedada_kit_error() documents.
  std::size_t copy_error(char* buffer, std::size_t size) const noexcept;

 private:
  mutable std::mutex error_lock_;
  std::string error_;
};

namespace vazedada::host::c_api {

// Copies `text` into a caller's buffer as snprintf(3) would; its length.
std::size_t copy_text(const std::string& text, char* buffer, std::size_t size) noexcept;

// Runs `work` (which returns a code, having called line->fail() for a
// failure) and turns any exception into VAZEDADA_KIT_INTERNAL with a text,
// keeping errno as `work` left it.
template <typename Work>
int guarded(vazedada_kit_line* line, const char* doing, Work&& work) noexcept {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return line->fail(VAZEDADA_KIT_INTERNAL, std::string(doing) + ": out of memory");
  } catch (const std::exception& error) {
    return line->fail(VAZEDADA_KIT_INTERNAL, std::string(doing) + ": " + error.what());
  } catch (...) {
    return line->fail(VAZEDADA_KIT_INTERNAL, std::string(doing) + ": unknown failure");
  }
}

}  // namespace vazedada::host::c_api

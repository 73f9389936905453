// The host kit's module images, lines and cameras as its tests get them: a
// failure to get one fails the test, saying why.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "host/camera.hpp"
#include "host/line.hpp"

namespace host_test {

using vazedada::host::Camera;
using vazedada::host::EntryPoints;
using vazedada::host::Line;
using vazedada::host::ModuleImage;

inline std::shared_ptr<const ModuleImage> module_image(const char* path = MODULE_PATH) {
  auto image = ModuleImage::read(path);
  if (!image) {
    ADD_FAILURE() << image.error().message;
    return nullptr;
  }
  return image.value();
}

inline std::unique_ptr<Line> adopt(int fd, const std::shared_ptr<const ModuleImage>& image) {
  auto line = Line::adopt(fd, "test pipe", image);
  if (!line) {
    ADD_FAILURE() << line.error().message;
    return nullptr;
  }
  return std::move(line.value());
}

inline Camera& camera(Line& line, int address) {
  auto found = line.camera(address);
  if (!found) {
    throw std::runtime_error(found.error().message);
  }
  return *found.value();
}

}  // namespace host_test

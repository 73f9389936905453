// One private copy of the module. The module keeps its state (port,
// address, speed, what the camera was last told to do) and its lock once per
// loaded copy, and dlopen(3) of a path that is already loaded hands back the
// same copy. So every camera gets a copy of its own: the module file's bytes
// are written into a memfd_create(2) file and loaded from
// /proc/self/fd/N. Each memfd is its own inode, so the loader maps a new
// copy every time; nothing is written to disk and there is no limit on
// copies like the 16 of dlmopen(3) namespaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/entry_points.hpp"
#include "host/result.hpp"

namespace vazedada::host {

// The bytes of a module file, read once and copied for every camera.
class ModuleImage {
 public:
  // Reads the file at `given`; a bare file name ("vazedada.so") is looked
  // up as dlopen(3) would. Fails when it cannot be read. Whether it is a
  // module shows when the first copy loads.
  static Result<std::shared_ptr<const ModuleImage>> read(const std::string& given);

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::vector<unsigned char>& bytes() const { return bytes_; }

  ModuleImage(std::string path, std::vector<unsigned char> bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)) {}

 private:
  std::string path_;
  std::vector<unsigned char> bytes_;
};

class ModuleCopy {
 public:
  // Loads a new copy of `image` and resolves every entry point. Fails with
  // the loader's reason, or with the list of entry points the file lacks
  // ("... lacks the entry points ptz_preset_move, ptz_aux, ..."), so a file
  // that is not the module is never used.
  static Result<std::unique_ptr<ModuleCopy>> load(const std::shared_ptr<const ModuleImage>& image);

  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;
  // Unloads the copy. No call into it may be running.
  ~ModuleCopy();

  [[nodiscard]] const EntryPoints& entry_points() const { return entry_points_; }
  [[nodiscard]] const std::string& path() const { return image_->path(); }

 private:
  ModuleCopy(std::shared_ptr<const ModuleImage> image, int memfd, void* handle);

  std::shared_ptr<const ModuleImage> image_;
  // Kept open while the copy is loaded: its number is in the copy's name,
  // and a later memfd under the same number must not look like this copy.
  int memfd_ = -1;
  void* handle_ = nullptr;
  EntryPoints entry_points_;
};

}  // namespace vazedada::host

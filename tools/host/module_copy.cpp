#include "host/module_copy.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/module_elf.hpp"
#include "line/descriptor.hpp"

namespace vazedada::host {
namespace {

std::string reason(int error) { return std::strerror(error); }

Error file_error(const std::string& what, int error) {
  return Error{what + ": " + reason(error), 0, "", 0, error};
}

int anonymous_file() {
#ifdef SYS_memfd_create
  // Through syscall(2): an older C library for the board may lack the
  // wrapper, and the kernel (or qemu-arm) has had the call since 3.17.
  return static_cast<int>(::syscall(SYS_memfd_create, "vazedada", MFD_CLOEXEC));
#else
  errno = ENOSYS;
  return -1;
#endif
}

std::string copy_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The loader knows a library by its name before its inode: a copy whose
// memfd was closed, and that something kept loaded (a sanitizer's hold on
// it, say), still answers to /proc/self/fd/N. Moves `fd` to a number no
// loaded copy is named after.
int unused_name(int fd) {
  for (;;) {
    void* const loaded = ::dlopen(copy_name(fd).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (loaded == nullptr) {
      return fd;
    }
    ::dlclose(loaded);
    const int higher = ::fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
    ::close(fd);
    if (higher < 0) {
      return -1;
    }
    fd = higher;
  }
}

}  // namespace

// A bare file name is the dynamic loader's to find (LD_LIBRARY_PATH, its
// cache, /usr/lib), as dlopen(3) would: ask it where, then read that file.
std::string located(const std::string& path) {
  if (path.find('/') != std::string::npos) {
    return path;
  }
  void* const handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    return path;
  }
  std::string found = path;
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      map->l_name[0] != '\0') {
    found = map->l_name;
  }
  ::dlclose(handle);
  return found;
}

Result<std::shared_ptr<const ModuleImage>> ModuleImage::read(const std::string& given) {
  const std::string path = located(given);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return file_error("cannot read module " + path, errno != 0 ? errno : ENOENT);
  }
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
  if (file.bad()) {
    return file_error("cannot read module " + path, errno != 0 ? errno : EIO);
  }
  return std::make_shared<const ModuleImage>(path, std::move(bytes));
}

Result<std::unique_ptr<ModuleCopy>> ModuleCopy::load(
    const std::shared_ptr<const ModuleImage>& image) {
  const std::string& path = image->path();
  // The loader's own reason for a module of another machine or float ABI
  // misleads ("No such file or directory"): say what the file is instead.
  if (auto mismatch = elf_mismatch(path, image->bytes().data(), image->bytes().size())) {
    return Error{std::move(*mismatch), 0, "", 0, ENOEXEC};
  }
  int memfd = anonymous_file();
  if (memfd < 0) {
    return file_error("cannot make a copy of module " + path, errno);
  }
  if (const int error = line::write_all(memfd, image->bytes()); error != 0) {
    ::close(memfd);
    return file_error("cannot make a copy of module " + path, error);
  }
  memfd = unused_name(memfd);
  if (memfd < 0) {
    return file_error("cannot make a copy of module " + path, errno);
  }
  void* const handle = ::dlopen(copy_name(memfd).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    ::close(memfd);
    // The loader names the /proc path; the person knows the file.
    std::string text = why != nullptr ? why : "unknown error";
    const std::string proc_name = copy_name(memfd) + ": ";
    if (text.rfind(proc_name, 0) == 0) {
      text.erase(0, proc_name.size());
    }
    return Error{"cannot load module " + path + ": " + text, 0, "", 0, 0};
  }
  std::unique_ptr<ModuleCopy> copy(new ModuleCopy(image, memfd, handle));
  std::string missing;
  std::size_t count = 0;
  resolve_entry_points(handle, copy->entry_points_, [&](const char* name) {
    missing += (missing.empty() ? "" : ", ") + std::string(name);
    ++count;
  });
  if (count > 0) {
    return Error{"module " + path + " lacks " +
                     (count == 1 ? "the entry point " : "the entry points ") + missing,
                 0, "", 0, 0};
  }
  return copy;
}

ModuleCopy::ModuleCopy(std::shared_ptr<const ModuleImage> image, int memfd, void* handle)
    : image_(std::move(image)), memfd_(memfd), handle_(handle) {}

ModuleCopy::~ModuleCopy() {
  ::dlclose(handle_);
  ::close(memfd_);
}

}  // namespace vazedada::host

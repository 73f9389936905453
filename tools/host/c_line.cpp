// Opening, adopting and closing a line from C; the texts of failures.
#include "host/c_line.hpp"

#include <unistd.h>

#include <cstring>
#include <optional>

#include "host/module_copy.hpp"
#include "line/termios.hpp"

using vazedada::host::Error;
using vazedada::host::Line;
using vazedada::host::ModuleCopy;
using vazedada::host::ModuleImage;

// Returns `code` so that callers can store the text and leave in one statement. The function is
// noexcept, so an exception from the lock or the string copy has to be caught here or it would end
// the program.
int vazedada_kit_line::fail(int code, const std::string& text) noexcept {
  try {
    const std::lock_guard hold(error_lock_);
    error_ = text;
  } catch (...) {
    // No memory for the text: the code still tells the story.
  }
  return code;
}

// The lock is held during the whole copy, so a fail on another thread cannot change the text
// halfway through.
std::size_t vazedada_kit_line::copy_error(char* buffer, std::size_t size) const noexcept {
  const std::lock_guard hold(error_lock_);
  return vazedada::host::c_api::copy_text(error_, buffer, size);
}

namespace vazedada::host::c_api {

// Returns the length of the whole text, not of the part copied, so a caller can tell that its
// buffer was too small. With "abcdef" and a size of 4, `kept` is 3, the buffer gets "abc" and its
// terminator, and the result is 6. A null buffer or a size of 0 only measures.
std::size_t copy_text(const std::string& text, char* buffer, std::size_t size) noexcept {
  if (buffer != nullptr && size > 0) {
    const std::size_t kept = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
  }
  return text.size();
}

}  // namespace vazedada::host::c_api

namespace {

using vazedada::host::c_api::copy_text;

// An open or adopt in progress: its text goes to the caller's buffer, and
// a descriptor the line was to own is closed if it is never handed over.
class Opening {
 public:
  // The buffer is emptied first, so it holds an empty text unless something fails. An `owned_fd`
  // of -1 means there is nothing to close.
  Opening(char* error, std::size_t size, int owned_fd) : error_(error), size_(size), fd_(owned_fd) {
    copy_text("", error_, size_);
  }
  // A copy would close the same descriptor a second time.
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;
  ~Opening() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Serves the opening calls as the line's own fail serves the later ones: no handle exists yet,
  // so the text goes to the caller's buffer.
  int fail(int code, const std::string& text) noexcept {
    copy_text(text, error_, size_);
    return code;
  }
  // The line has the descriptor now (Line::adopt closes it on failure).
  void handed_over() { fd_ = -1; }

 private:
  char* error_;
  std::size_t size_;
  int fd_;
};

// The module read and one copy of it loaded and dropped, so a file that is
// not the module, or not of this host, fails as the module's fault before
// the port is touched.
std::shared_ptr<const ModuleImage> usable_module(const char* module, Opening& opening, int& code) {
  // A null result is the sign of failure, and by then `code` and the caller's text are both set.
  // On success `code` is not touched.
  auto image = ModuleImage::read(module);
  if (!image) {
    code = opening.fail(VAZEDADA_KIT_MODULE, image.error().message);
    return nullptr;
  }
  auto probe = ModuleCopy::load(image.value());
  if (!probe) {
    code = opening.fail(VAZEDADA_KIT_MODULE, probe.error().message);
    return nullptr;
  }
  return image.value();
}

// EBUSY is what opening a terminal in exclusive mode gives, and EWOULDBLOCK what a non-blocking
// lock gives when another holds it. Both mean that trying later may work, so they get a code of
// their own.
int port_code(const Error& error) {
  return error.error_number == EBUSY || error.error_number == EWOULDBLOCK ? VAZEDADA_KIT_BUSY
                                                                          : VAZEDADA_KIT_PORT;
}

int hand_out(std::unique_ptr<Line> opened, vazedada_kit_line** line, Opening& opening) {
  // The nothrow form gives null when memory runs out. The line is then still owned by `opened`,
  // which releases it on return.
  auto* handle = new (std::nothrow) vazedada_kit_line(std::move(opened));
  if (handle == nullptr) {
    return opening.fail(VAZEDADA_KIT_INTERNAL, "out of memory");
  }
  *line = handle;
  return VAZEDADA_KIT_OK;
}

template <typename Work>
int guarded_opening(Opening& opening, const char* doing, Work&& work) noexcept {
  // Exceptions must not cross into C, so each becomes a code and a text. The bad_alloc handler
  // stands before the one for std::exception, its base class, which would otherwise catch it
  // first.
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return opening.fail(VAZEDADA_KIT_INTERNAL, std::string(doing) + ": out of memory");
  } catch (const std::exception& error) {
    return opening.fail(VAZEDADA_KIT_INTERNAL, std::string(doing) + ": " + error.what());
  } catch (...) {
    return opening.fail(VAZEDADA_KIT_INTERNAL, std::string(doing) + ": unknown failure");
  }
}

}  // namespace

extern "C" {

VAZEDADA_KIT_EXPORT int vazedada_kit_open(const char* port, const char* module, int baud,
                                          vazedada_kit_line** line, char* error,
                                          std::size_t error_size) {
  Opening opening(error, error_size, -1);
  // Cleared before any check, so after a failure the caller holds null and not a stale pointer.
  if (line != nullptr) {
    *line = nullptr;
  }
  return guarded_opening(opening, "opening the line", [&] {
    if (port == nullptr || module == nullptr || line == nullptr) {
      return opening.fail(VAZEDADA_KIT_ARGUMENT, "no port, module or place for the line given");
    }
    std::optional<speed_t> speed;
    // A rate of 0 leaves `speed` empty, so Line::open is given none. A negative rate is refused
    // before the cast, which would turn -1 into 4294967295.
    if (baud != 0) {
      speed = baud > 0 ? line::baud_code(static_cast<unsigned>(baud)) : std::nullopt;
      if (!speed) {
        return opening.fail(VAZEDADA_KIT_ARGUMENT, std::string(port) + ": " + std::to_string(baud) +
                                                       " baud is not a rate the port takes");
      }
    }
    int code = VAZEDADA_KIT_OK;
    auto image = usable_module(module, opening, code);
    if (!image) {
      return code;
    }
    auto opened = Line::open(port, image, speed);
    if (!opened) {
      return opening.fail(port_code(opened.error()), opened.error().message);
    }
    return hand_out(std::move(opened.value()), line, opening);
  });
}

VAZEDADA_KIT_EXPORT int vazedada_kit_adopt(int fd, const char* name, const char* module, int owns,
                                           vazedada_kit_line** line, char* error,
                                           std::size_t error_size) {
  // With `owns` set, the descriptor belongs to this call from here on: a failure before the
  // handover closes it, even one for a bad argument. Otherwise it is left open for the caller.
  Opening opening(error, error_size, owns != 0 ? fd : -1);
  if (line != nullptr) {
    *line = nullptr;
  }
  return guarded_opening(opening, "adopting the line", [&] {
    // Comes before the descriptor check, whose message builds a string from `name` and needs it
    // not to be null.
    if (name == nullptr || module == nullptr || line == nullptr) {
      return opening.fail(VAZEDADA_KIT_ARGUMENT, "no name, module or place for the line given");
    }
    if (fd < 0) {
      return opening.fail(VAZEDADA_KIT_PORT, std::string(name) + ": not an open descriptor");
    }
    int code = VAZEDADA_KIT_OK;
    auto image = usable_module(module, opening, code);
    if (!image) {
      return code;
    }
    // Has to come before the call, not after it. Line::adopt closes an owned descriptor when it
    // fails, and a second close here could hit a file that has since been given the same number.
    opening.handed_over();
    auto adopted =
        Line::adopt(fd, name, image, owns != 0 ? Line::Ownership::own : Line::Ownership::borrow);
    if (!adopted) {
      return opening.fail(port_code(adopted.error()), adopted.error().message);
    }
    return hand_out(std::move(adopted.value()), line, opening);
  });
}

// Null is accepted, as delete does nothing with it. The handle must not be used again afterwards.
VAZEDADA_KIT_EXPORT void vazedada_kit_close(vazedada_kit_line* line) {
  // Nothing in the line's teardown throws: the port's settings are put
  // back and the copies unloaded with system calls alone.
  delete line;  // NOLINT(cppcoreguidelines-owning-memory): the C handle vazedada_kit_open made
}

// A caller can ask for the length with a null buffer and then call again with room for one more
// byte. Another failure may replace the text between the two calls.
VAZEDADA_KIT_EXPORT std::size_t vazedada_kit_error(const vazedada_kit_line* line, char* buffer,
                                                   std::size_t size) {
  if (line == nullptr) {
    copy_text("", buffer, size);
    return 0;
  }
  return line->copy_error(buffer, size);
}

VAZEDADA_KIT_EXPORT int vazedada_kit_fd(const vazedada_kit_line* line) {
  return line != nullptr ? line->line->fd() : -1;
}

VAZEDADA_KIT_EXPORT void vazedada_kit_module_config(const vazedada_kit_line* line,
                                                    ptz_module_config* config) {
  // With either pointer null nothing is written and no code reports it, so a host that may pass
  // null should fill in the structure first.
  if (line != nullptr && config != nullptr) {
    *config = line->line->config();
  }
}

VAZEDADA_KIT_EXPORT void vazedada_kit_module_info(const vazedada_kit_line* line,
                                                  ptz_module_info* info) {
  if (line != nullptr && info != nullptr) {
    *info = line->line->module_info();
  }
}

// The names are string literals, so the caller frees nothing and may keep the pointer.
VAZEDADA_KIT_EXPORT const char* vazedada_kit_result_name(int result) {
  switch (result) {
    case VAZEDADA_KIT_ARGUMENT:
      return "an argument is out of range";
    case VAZEDADA_KIT_MODULE:
      return "the module cannot be used";
    case VAZEDADA_KIT_PORT:
      return "the port cannot be used";
    case VAZEDADA_KIT_BUSY:
      return "the line is in use by another program";
    case VAZEDADA_KIT_REFUSED:
      return "the module refused the request";
    case VAZEDADA_KIT_WRITE:
      return "a frame could not be written";
    case VAZEDADA_KIT_NO_ANSWER:
      return "the dome did not answer";
    case VAZEDADA_KIT_READ:
      return "the line could not be read";
    case VAZEDADA_KIT_INTERNAL:
      return "the kit failed";
    default:
      // Results of 0 and above are successes, including values passed through from a module
      // request, and have no text. Only a negative code not listed above is unknown.
      return result >= 0 ? "" : "unknown result";
  }
}

}  // extern "C"

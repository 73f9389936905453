#include "ptzctl/line_input.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ptzctl/commands.hpp"
#include "ptzctl/signals.hpp"

#ifdef PTZCTL_HAVE_LIBEDIT
#include <histedit.h>

#include <clocale>
#include <cwchar>
#endif

namespace ptzctl {
namespace {

// Lines as they come from a pipe or a file, with no prompt.
class PlainInput : public LineInput {
 public:
  explicit PlainInput(std::string name) : LineInput(std::move(name), false) {}
  PlainInput(const PlainInput&) = delete;
  PlainInput& operator=(const PlainInput&) = delete;
  // getline(3)'s buffer, allocated by the C library.
  ~PlainInput() override { std::free(buffer_); }  // NOLINT(*-owning-memory,*-no-malloc)

  std::optional<std::string> next() override {
    for (;;) {
      errno = 0;
      const ssize_t length = ::getline(&buffer_, &capacity_, stdin);
      if (length >= 0) {
        count_line();
        std::string line(buffer_, static_cast<std::size_t>(length));
        if (!line.empty() && line.back() == '\n') {
          line.pop_back();
        }
        return line;
      }
      if (errno == EINTR && stop_signal() == 0) {
        std::clearerr(stdin);
        if (suspend_asked() && on_suspend) {
          on_suspend();
        }
        continue;
      }
      return std::nullopt;
    }
  }

 private:
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

#ifdef PTZCTL_HAVE_LIBEDIT

class EditedInput;
void suspend_editing(EditLine* editor);

// Reads one character for the editor; a signal that ends ptzctl ends the
// line too (returning -1 makes el_gets give up).
int read_character(EditLine* editor, wchar_t* character) {
  std::mbstate_t state{};
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) {
      if (stop_signal() != 0) {
        return -1;
      }
      if (suspend_asked()) {
        suspend_editing(editor);
      }
      continue;
    }
    if (got <= 0) {
      return got == 0 ? 0 : -1;
    }
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, &byte, 1, &state);
    if (used == static_cast<std::size_t>(-2)) {
      continue;  // more bytes of the same character to come
    }
    if (used == static_cast<std::size_t>(-1)) {
      state = std::mbstate_t{};
      continue;
    }
    *character = wide;
    return 1;
  }
}

const char* prompt(EditLine* /*editor*/) { return "ptzctl> "; }

// Tab: completes the word before the cursor to a command name, or lists
// the names it could become.
unsigned char complete(EditLine* editor, int /*key*/) {
  const LineInfo* line = el_line(editor);
  const char* start = line->cursor;
  while (start > line->buffer && start[-1] != ' ' && start[-1] != '\t') {
    --start;
  }
  const std::string prefix(start, line->cursor);
  const std::vector<std::string> matches = complete_command(prefix);
  if (matches.empty()) {
    return CC_ERROR;
  }
  std::string common = matches.front();
  for (const auto& match : matches) {
    std::size_t same = 0;
    while (same < common.size() && same < match.size() && common[same] == match[same]) {
      ++same;
    }
    common.resize(same);
  }
  if (matches.size() == 1) {
    common += " ";
  }
  if (common.size() > prefix.size()) {
    el_insertstr(editor, common.substr(prefix.size()).c_str());
    return CC_REFRESH;
  }
  std::string list = "\n";
  for (const auto& match : matches) {
    list += match + "  ";
  }
  std::fprintf(stdout, "%s\n", list.c_str());
  return CC_REDISPLAY;
}

class EditedInput : public LineInput {
 public:
  explicit EditedInput(std::string name)
      : LineInput(std::move(name), true), history_(history_init()), editor_(editor_in_locale()) {
    HistEvent event{};
    history(history_, &event, H_SETSIZE, HISTORY_SIZE);
    history(history_, &event, H_SETUNIQUE, 1);
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_PROMPT, prompt);
    el_set(editor_, EL_HIST, history, history_);
    el_set(editor_, EL_GETCFN, read_character);
    // The wide form keeps the names as given; the narrow one copies them and
    // never frees the copies.
    el_wset(editor_, EL_ADDFN, L"ptzctl-complete", L"complete a command name", complete);
    el_set(editor_, EL_BIND, "^I", "ptzctl-complete", nullptr);
    el_source(editor_, nullptr);  // the person's own ~/.editrc
  }
  EditedInput(const EditedInput&) = delete;
  EditedInput& operator=(const EditedInput&) = delete;
  ~EditedInput() override {
    el_end(editor_);
    history_end(history_);
  }

  // Ctrl-Z at the prompt: the terminal put back, the cameras stopped and
  // ptzctl suspended; then the prompt and the line typed so far again.
  void suspend() {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    el_set(editor_, EL_PREP_TERM, 0);
    if (on_suspend) {
      on_suspend();
    }
    el_set(editor_, EL_PREP_TERM, 1);
    el_set(editor_, EL_REFRESH);
  }

  std::optional<std::string> next() override {
    int count = 0;
    const char* text = el_gets(editor_, &count);
    if (text == nullptr || count <= 0 || stop_signal() != 0) {
      if (stop_signal() == 0) {
        std::fputc('\n', stdout);  // end of input (Ctrl-D) leaves the prompt's line
      }
      return std::nullopt;
    }
    count_line();
    std::string line(text, static_cast<std::size_t>(count));
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
    if (line.find_first_not_of(" \t") != std::string::npos) {
      HistEvent event{};
      history(history_, &event, H_ENTER, line.c_str());
    }
    return line;
  }

 private:
  static constexpr int HISTORY_SIZE = 500;
  // The person's locale first, so the editor reads the characters it
  // says.
  static EditLine* editor_in_locale() {
    std::setlocale(LC_CTYPE, "");
    return el_init("ptzctl", stdin, stdout, stderr);
  }

  History* history_ = nullptr;
  EditLine* editor_ = nullptr;
};

void suspend_editing(EditLine* editor) {
  void* data = nullptr;
  if (el_get(editor, EL_CLIENTDATA, &data) == 0 && data != nullptr) {
    static_cast<EditedInput*>(data)->suspend();
  }
}

#endif

}  // namespace

std::vector<std::string> complete_command(const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : command_table()) {
    if (entry.name.starts_with(prefix)) {
      names.emplace_back(entry.name);
    }
  }
  for (const char* word : {"on", "off"}) {
    if (!prefix.empty() && std::string_view(word).starts_with(prefix)) {
      names.emplace_back(word);
    }
  }
  return names;
}

bool have_line_editing() {
#ifdef PTZCTL_HAVE_LIBEDIT
  return true;
#else
  return false;
#endif
}

std::unique_ptr<LineInput> LineInput::open_stdin(std::string name) {
#ifdef PTZCTL_HAVE_LIBEDIT
  if (::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0) {
    return std::make_unique<EditedInput>(std::move(name));
  }
#endif
  return std::make_unique<PlainInput>(std::move(name));
}

}  // namespace ptzctl

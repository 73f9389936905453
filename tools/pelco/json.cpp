/*
 * Turns a tree of Values into one line of JSON text and reads such text back. parse() runs a
 * Parser over the caller's text: parse_value() picks a branch by the first character, and objects
 * and arrays call it again for what they hold. The parse functions share one position, pos_, and
 * each leaves it just past what it consumed. dump() walks the tree the other way, visiting the
 * variant and sending strings and numbers through the helpers at the top. Bad text and failed
 * typed access end in std::runtime_error.
 */
#include "json.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pelco::json {
namespace {

// Being [[noreturn]], it lets the as_ accessors end in this call with no value to return.
[[noreturn]] void type_error(const char* wanted) {
  throw std::runtime_error(std::string("json: value is not ") + wanted);
}

void dump_string(const std::string& text, std::string& out) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Without the cast, a char of 0x80 or more could be negative and pass for a control
        // character; with it, UTF-8 bytes go out unchanged. The escape is 6 characters and its
        // terminator, so 8 bytes hold it.
        if (static_cast<unsigned char>(c) < 0x20) {
          std::array<char, 8> escaped{};
          std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned char>(c));
          out += escaped.data();
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void dump_number(double value, std::string& out) {
  std::array<char, 32> text{};
  // JSON has no spelling for NaN or infinity, so they become null and read back as a null value,
  // not a number.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Whole numbers below 1e15 print all their digits and no fraction: 36.0 gives 36. The rest keep
  // 10 significant digits, so 12.5 stays 12.5 but 0.1234567890123 becomes 0.123456789.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text.data(), text.size(), "%.0f", value);
  } else {
    std::snprintf(text.data(), text.size(), "%.10g", value);
  }
  out += text.data();
}

// A recursive-descent parser. It holds a view, not a copy, so the text must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Value document() {
    Value value = parse_value();
    skip_space();
    // One text is one value: "1 2" fails here at offset 2.
    if (pos_ != text_.size()) {
      fail("text after the value");
    }
    return value;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error("json: " + std::string(what) + " at offset " + std::to_string(pos_));
  }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Skips white space even when the character then does not match, so a failed take() can still
  // move pos_, though never past anything but space.
  bool take(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!take(c)) {
      fail("unexpected character");
    }
  }

  // Compares from pos_ as it stands, so the caller skips space first. Near the end substr() gives
  // a shorter piece, which does not match. In "truex" the x is left over and the caller rejects
  // it.
  bool take_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return true;
    }
    return false;
  }

  Value parse_value() {
    skip_space();
    if (pos_ >= text_.size()) {
      fail("unexpected end");
    }
    const char c = text_[pos_];
    if (c == '{') {
      return parse_object();
    }
    if (c == '[') {
      return parse_array();
    }
    if (c == '"') {
      return parse_string();
    }
    if (take_word("true")) {
      return true;
    }
    if (take_word("false")) {
      return false;
    }
    if (take_word("null")) {
      return nullptr;
    }
    // Whatever is left must be a number; a stray character ends in its "value expected" error.
    return parse_number();
  }

  Value parse_object() {
    expect('{');
    Object object;
    if (take('}')) {
      return object;
    }
    do {
      // parse_string() wants its quote right at pos_ and skips no space itself.
      skip_space();
      std::string key = parse_string();
      expect(':');
      object.emplace_back(std::move(key), parse_value());
    } while (take(','));
    expect('}');
    return object;
  }

  Value parse_array() {
    expect('[');
    Array array;
    if (take(']')) {
      return array;
    }
    do {
      array.push_back(parse_value());
    } while (take(','));
    expect(']');
    return array;
  }

  // Starts on the opening quote and ends past the closing one. The loop stops at a bare quote,
  // since an escaped one is consumed together with its backslash.
  std::string parse_string() {
    if (pos_ >= text_.size() || text_[pos_] != '"') {
      fail("string expected");
    }
    ++pos_;
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\\') {
        if (pos_ >= text_.size()) {
          fail("cut escape");
        }
        c = text_[pos_++];
        switch (c) {
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'u': {
            if (pos_ + 4 > text_.size()) {
              fail("cut escape");
            }
            const std::string digits(text_.substr(pos_, 4));
            pos_ += 4;
            const long code = std::strtol(digits.c_str(), nullptr, 16);
            if (code < 0x80) {
              out += static_cast<char>(code);
            } else {
              out += '?';  // the tools only ever escape control characters
            }
            break;
          }
          default:
            // Covers the quote, the backslash and the slash, which stand for themselves after a
            // backslash.
            out += c;
            break;
        }
      } else {
        out += c;
      }
    }
    if (pos_ >= text_.size()) {
      fail("cut string");
    }
    ++pos_;
    return out;
  }

  Value parse_number() {
    // strtod() needs a terminated string, which a view does not promise, so up to 64 characters
    // are copied out. How far it read in the copy is how far pos_ moves.
    const std::string rest(text_.substr(pos_, 64));
    char* end = nullptr;
    const double value = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) {
      fail("value expected");
    }
    pos_ += static_cast<std::size_t>(end - rest.c_str());
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool Value::as_bool() const {
  if (const auto* value = std::get_if<bool>(&data_)) {
    return *value;
  }
  type_error("a boolean");
}

double Value::as_number() const {
  if (const auto* value = std::get_if<double>(&data_)) {
    return *value;
  }
  type_error("a number");
}

// Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int Value::as_int() const { return static_cast<int>(std::lround(as_number())); }

const std::string& Value::as_string() const {
  if (const auto* value = std::get_if<std::string>(&data_)) {
    return *value;
  }
  type_error("a string");
}

const Array& Value::as_array() const {
  if (const auto* value = std::get_if<Array>(&data_)) {
    return *value;
  }
  type_error("an array");
}

const Object& Value::as_object() const {
  if (const auto* value = std::get_if<Object>(&data_)) {
    return *value;
  }
  type_error("an object");
}

// Asking a value that is not an object is no error here, while at() throws for it.
bool Value::has(std::string_view key) const {
  if (!is_object()) {
    return false;
  }
  for (const auto& [name, value] : as_object()) {
    if (name == key) {
      return true;
    }
  }
  return false;
}

// A linear search in insertion order: with a repeated key the first member is the one found.
const Value& Value::at(std::string_view key) const {
  for (const auto& [name, value] : as_object()) {
    if (name == key) {
      return value;
    }
  }
  throw std::runtime_error("json: no member \"" + std::string(key) + "\"");
}

// Appends without looking for the key, so setting one twice leaves two members. A value that is
// neither null nor an object makes std::get throw std::bad_variant_access. Returning *this lets
// calls be chained.
Value& Value::set(std::string key, Value value) {
  if (is_null()) {
    data_ = Object{};
  }
  auto& object = std::get<Object>(data_);
  object.emplace_back(std::move(key), std::move(value));
  return *this;
}

std::string Value::dump() const {
  std::string out;
  // One overload for each alternative of data_; a new alternative needs one here too or std::visit
  // will not compile. Arrays and objects call dump() on their elements and append the text each
  // returns.
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool value) const { out += value ? "true" : "false"; }
    void operator()(double value) const { dump_number(value, out); }
    void operator()(const std::string& value) const { dump_string(value, out); }
    void operator()(const Array& array) const {
      out += '[';
      for (std::size_t i = 0; i < array.size(); ++i) {
        if (i != 0) {
          out += ',';
        }
        out += array[i].dump();
      }
      out += ']';
    }
    void operator()(const Object& object) const {
      out += '{';
      for (std::size_t i = 0; i < object.size(); ++i) {
        if (i != 0) {
          out += ',';
        }
        dump_string(object[i].first, out);
        out += ':';
        out += object[i].second.dump();
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, data_);
  return out;
}

Value parse(std::string_view text) { return Parser(text).document(); }

}  // namespace pelco::json

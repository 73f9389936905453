/*
 * Turns a topic expression into a list of paths and tests message topics against it. Parsing
 * resolves the root's prefix to a namespace URI through the request's own declarations, and
 * matching does the same for a topic through the table of our prefixes, so the two sides compare
 * URIs and plain names. A filter is a list of expressions that must all match, each a list of
 * alternatives of which one is enough. An empty list matches every topic, and a refused parse
 * returns just that, so the caller must look at `refusal` before using the filter.
 */
#include "ptzd/topic_filter.hpp"

#include <algorithm>
#include <cctype>

namespace ptzd {
namespace {

// The prefixes our messages' topics are written with.
constexpr std::pair<const char*, const char*> OUR_PREFIXES[] = {
    {"tns1", "http://www.onvif.org/ver10/topics"},
    {"ptzd", "urn:vazedada:ptzd:events"},
};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool is_ncname(const std::string& name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) != 0 || name[0] == '_')) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
  });
}

// The namespace `prefix` stands for where `node` is ("" for the default).
std::optional<std::string> resolve(pugi::xml_node node, const std::string& prefix) {
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  // The search goes outward from the element, so the nearest declaration wins, as XML scoping
  // demands.
  for (; !node.empty(); node = node.parent()) {
    if (const auto declared = node.attribute(attribute.c_str())) {
      return std::string(declared.value());
    }
  }
  return std::nullopt;
}

// Empty parts are kept: "a//b" gives "a", "" and "b", and empty text gives one empty part. The
// name check in parse() relies on this to refuse doubled or trailing slashes.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (auto found = text.find(at); found != std::string::npos; found = text.find(at, from)) {
    parts.push_back(text.substr(from, found - from));
    from = found + 1;
  }
  parts.push_back(text.substr(from));
  return parts;
}

}  // namespace

TopicFilter TopicFilter::parse(pugi::xml_node expression, Refusal& refusal, std::string& why) {
  refusal = Refusal::none;
  const std::string dialect = trimmed(expression.attribute("Dialect").value());
  const bool set = dialect == DIALECT_CONCRETE_SET;
  const bool simple = dialect == DIALECT_SIMPLE;
  if (!set && !simple && dialect != DIALECT_CONCRETE) {
    refusal = Refusal::unknown_dialect;
    why = "topic expressions are taken in the ConcreteSet, Concrete and Simple dialects, not \"" +
          dialect + "\"";
    return {};
  }
  const std::string text = trimmed(expression.text().get());
  auto invalid = [&](const std::string& reason) {
    refusal = Refusal::invalid_expression;
    why = "topic expression \"" + text + "\": " + reason;
    return TopicFilter{};
  };
  std::vector<Path> any_of;
  const auto alternatives = set ? split(text, '|') : std::vector<std::string>{text};
  for (const auto& alternative : alternatives) {
    std::string path_text = trimmed(alternative);
    Path path;
    // The suffix is cut before splitting on '/': "tns1:PTZController//." leaves the single name
    // "tns1:PTZController" with `subtree` set. A bare "//." keeps its text and fails the name
    // check.
    if (set && path_text.size() > 3 && path_text.ends_with("//.")) {
      path.subtree = true;
      path_text.resize(path_text.size() - 3);
    }
    // A Simple expression names a root topic: its whole tree, since every
    // message is sent on a topic below one.
    path.subtree = path.subtree || simple;
    const auto names = split(path_text, '/');
    if (simple && names.size() != 1) {
      return invalid("a Simple expression is one root topic");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto colon = names[i].find(':');
      const std::string prefix = colon == std::string::npos ? "" : names[i].substr(0, colon);
      const std::string local = colon == std::string::npos ? names[i] : names[i].substr(colon + 1);
      if ((!prefix.empty() && !is_ncname(prefix)) || !is_ncname(local)) {
        return invalid("\"" + names[i] + "\" is no topic name");
      }
      if (i == 0) {
        const auto space = resolve(expression, prefix);
        // An empty URI comes from xmlns="", which undoes a default namespace, so it counts as
        // none.
        if (!space || space->empty()) {
          return invalid(prefix.empty() ? "the root topic has no namespace"
                                        : "prefix \"" + prefix + "\" is not declared");
        }
        path.space = *space;
      }
      path.names.push_back(local);
    }
    any_of.push_back(std::move(path));
  }
  TopicFilter filter;
  filter.all_of_.push_back(std::move(any_of));
  return filter;
}

bool TopicFilter::matches(const std::string& topic) const {
  const auto colon = topic.find(':');
  const std::string prefix = topic.substr(0, colon);
  std::string space;
  for (const auto& [ours, uri] : OUR_PREFIXES) {
    if (prefix == ours) {
      space = uri;
    }
  }
  const auto names = split(topic.substr(colon + 1), '/');
  auto path_matches = [&](const Path& path) {
    // The length test comes first because std::equal reads as many topic names as the path has. A
    // subtree path of 1 name accepts a topic of 3 names that begins with it, and also the topic of
    // exactly that name; without `subtree` the counts must be equal.
    if (path.space != space || path.names.size() > names.size() ||
        (!path.subtree && path.names.size() != names.size())) {
      return false;
    }
    return std::equal(path.names.begin(), path.names.end(), names.begin());
  };
  return std::all_of(all_of_.begin(), all_of_.end(), [&](const std::vector<Path>& any_of) {
    return std::any_of(any_of.begin(), any_of.end(), path_matches);
  });
}

// Expressions are added side by side, so the result matches a topic when both filters do;
// narrowing by a default filter changes nothing.
void TopicFilter::narrow(TopicFilter other) {
  for (auto& any_of : other.all_of_) {
    all_of_.push_back(std::move(any_of));
  }
}

}  // namespace ptzd

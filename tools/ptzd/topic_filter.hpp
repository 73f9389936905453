// Which topics a subscription asked for: the TopicExpression of its filter,
// read in one of the dialects clients use (ONVIF's ConcreteSet, WS-Topics'
// Concrete and Simple) with its prefixes resolved where the request
// declared them, so "a:PTZController//." means our tree whatever `a` is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace ptzd {

inline constexpr const char* DIALECT_CONCRETE_SET =
    "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
inline constexpr const char* DIALECT_CONCRETE =
    "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";
inline constexpr const char* DIALECT_SIMPLE =
    "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Simple";

class TopicFilter {
 public:
  enum class Refusal { none, unknown_dialect, invalid_expression };

  // Every topic.
  TopicFilter() = default;
  // From a wsnt:TopicExpression element; `refusal` says why it cannot be.
  static TopicFilter parse(pugi::xml_node expression, Refusal& refusal, std::string& why);

  // `topic` as our messages name it ("tns1:PTZController/PTZPresets/Left").
  [[nodiscard]] bool matches(const std::string& topic) const;
  // Both must match: a filter may hold several expressions.
  void narrow(TopicFilter other);

 private:
  struct Path {
    std::string space;  // the namespace URI of the root topic
    std::vector<std::string> names;
    bool subtree = false;
  };
  // Each inner list is one expression: any of its paths.
  std::vector<std::vector<Path>> all_of_;
};

}  // namespace ptzd

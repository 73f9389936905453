// Topic expressions as clients write them: which of our topics each takes,
// and which are refused and why.
#include <gtest/gtest.h>

#include "ptzd/topic_filter.hpp"

namespace {

using ptzd::TopicFilter;
using Refusal = TopicFilter::Refusal;

// Runs topic expressions through TopicFilter as a request carries them, in a TopicExpression
// element with its own Dialect and namespace declarations. parse() wraps the text in such a
// document, and the tests then ask the filter about the four topics named here or look at the
// refusal. The topics carry the prefixes tns1 and ptzd while the expressions use others or none,
// so a match has to come through the namespace a prefix stands for.
constexpr const char* REACHED = "tns1:PTZController/PTZPresets/Reached";
constexpr const char* LEFT = "tns1:PTZController/PTZPresets/Left";
constexpr const char* MOVE = "ptzd:PTZController/MoveStatus";
constexpr const char* LINE = "ptzd:Line/State";

// The expression inside a request whose prefixes are not ours: `o` for
// ONVIF's topics, `p` for ptzd's, a default namespace of ONVIF's.
TopicFilter parse(const std::string& dialect, const std::string& text, Refusal& refusal) {
  // The document is gone when this function returns, while the filter is still asked about topics
  // afterwards, so the filter must not depend on its nodes.
  pugi::xml_document document;
  const std::string xml =
      "<Filter xmlns=\"http://www.onvif.org/ver10/topics\" "
      "xmlns:o=\"http://www.onvif.org/ver10/topics\" xmlns:p=\"urn:vazedada:ptzd:events\" "
      "xmlns:other=\"http://example.com/topics\"><wsnt:TopicExpression "
      "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" Dialect=\"" +
      dialect + "\">" + text + "</wsnt:TopicExpression></Filter>";
  EXPECT_TRUE(document.load_string(xml.c_str()));
  std::string why;
  auto filter = TopicFilter::parse(document.first_child().first_child(), refusal, why);
  // A refusal must come with a reason and an accepted expression with none; checking it here
  // covers the cases of all three tests.
  EXPECT_EQ(refusal == Refusal::none, why.empty()) << why;
  return filter;
}

TEST(TopicFilter, ExpressionsTakeTheirTopicsByNamespaceNotPrefix) {
  struct Case {
    const char* dialect;
    const char* text;
    std::vector<const char*> taken;
  };
  // PTZController exists in both namespaces: o:PTZController//. takes Reached and Left but not
  // MoveStatus, which is ptzd's. In the simple dialect a root name takes what lies below it, so
  // p:Line takes Line/State without a "//.".
  const std::vector<Case> cases{
      {ptzd::DIALECT_CONCRETE_SET, "o:PTZController/PTZPresets/Reached", {REACHED}},
      {ptzd::DIALECT_CONCRETE_SET, "o:PTZController//.", {REACHED, LEFT}},
      {ptzd::DIALECT_CONCRETE_SET, " o:PTZController/PTZPresets/Left |p:Line//. ", {LEFT, LINE}},
      {ptzd::DIALECT_CONCRETE_SET, "p:PTZController//.", {MOVE}},
      {ptzd::DIALECT_CONCRETE_SET, "PTZController/PTZPresets//.", {REACHED, LEFT}},
      // A parent alone is not its children without "//.".
      {ptzd::DIALECT_CONCRETE_SET, "o:PTZController/PTZPresets", {}},
      {ptzd::DIALECT_CONCRETE_SET, "other:PTZController//.", {}},
      {ptzd::DIALECT_CONCRETE, "o:PTZController/PTZPresets/Left", {LEFT}},
      {ptzd::DIALECT_SIMPLE, "p:Line", {LINE}},
      {ptzd::DIALECT_SIMPLE, "o:PTZController", {REACHED, LEFT}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    Refusal refusal = Refusal::none;
    const auto filter = parse(test.dialect, test.text, refusal);
    ASSERT_EQ(refusal, Refusal::none);
    std::vector<const char*> taken;
    for (const char* topic : {REACHED, LEFT, MOVE, LINE}) {
      if (filter.matches(topic)) {
        taken.push_back(topic);
      }
    }
    // The vectors hold pointers, so this compares addresses, in order. It works because both sides
    // use the same four constants and the expected lists follow the order of the loop above.
    EXPECT_EQ(taken, test.taken);
  }
}

TEST(TopicFilter, UnknownDialectsAndMalformedExpressionsAreRefused) {
  struct Case {
    const char* dialect;
    const char* text;
    Refusal refusal;
  };
  // Each text has one flaw, such as an empty alternative between two bars, a path ending in a
  // slash, or a name that starts with a digit.
  const std::vector<Case> cases{
      {"http://docs.oasis-open.org/wsn/t-1/TopicExpression/Full", "o:PTZController",
       Refusal::unknown_dialect},
      {"", "o:PTZController", Refusal::unknown_dialect},
      {ptzd::DIALECT_CONCRETE_SET, "", Refusal::invalid_expression},
      {ptzd::DIALECT_CONCRETE_SET, "undeclared:PTZController", Refusal::invalid_expression},
      {ptzd::DIALECT_CONCRETE_SET, "o:PTZController||p:Line", Refusal::invalid_expression},
      {ptzd::DIALECT_CONCRETE_SET, "o:PTZController/", Refusal::invalid_expression},
      {ptzd::DIALECT_CONCRETE_SET, "o:PTZ Controller", Refusal::invalid_expression},
      {ptzd::DIALECT_CONCRETE_SET, "//.", Refusal::invalid_expression},
      {ptzd::DIALECT_CONCRETE_SET, "o:1Line", Refusal::invalid_expression},
      // Alternatives and subtrees are ONVIF's own additions.
      {ptzd::DIALECT_CONCRETE, "o:PTZController|p:Line", Refusal::invalid_expression},
      {ptzd::DIALECT_CONCRETE, "o:PTZController//.", Refusal::invalid_expression},
      {ptzd::DIALECT_SIMPLE, "o:PTZController/PTZPresets", Refusal::invalid_expression},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.dialect) + " " + test.text);
    Refusal refusal = Refusal::none;
    parse(test.dialect, test.text, refusal);
    EXPECT_EQ(refusal, test.refusal);
  }
}

TEST(TopicFilter, SeveralExpressionsMustAllMatch) {
  Refusal refusal = Refusal::none;
  auto filter = parse(ptzd::DIALECT_CONCRETE_SET, "o:PTZController//.", refusal);
  // The first expression alone takes Reached and Left, the second Left and Line/State; only Left
  // is in both.
  filter.narrow(
      parse(ptzd::DIALECT_CONCRETE_SET, "o:PTZController/PTZPresets/Left|p:Line//.", refusal));
  EXPECT_TRUE(filter.matches(LEFT));
  EXPECT_FALSE(filter.matches(REACHED));
  EXPECT_FALSE(filter.matches(LINE));
  // A filter that was never given an expression holds nothing back.
  EXPECT_TRUE(TopicFilter().matches(LINE));
}

}  // namespace

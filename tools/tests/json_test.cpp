// The JSON the tools print reads back as it was written.
#include <gtest/gtest.h>

#include "json.hpp"

namespace {

using pelco::json::Value;

TEST(Json, RoundTripsWhatTheToolsWrite) {
  Value inner;
  inner.set("pan", 12.345).set("on", true).set("none", nullptr);
  Value value;
  value.set("text", "say \"hi\"\\\n\t\x01").set("n", -3).set("list", pelco::json::Array{1, "x"});
  value.set("inner", inner);
  const std::string text = value.dump();
  EXPECT_EQ(text, R"({"text":"say \"hi\"\\\n\t\u0001","n":-3,"list":[1,"x"],)"
                  R"("inner":{"pan":12.345,"on":true,"none":null}})");
  const Value back = pelco::json::parse(text);
  EXPECT_EQ(back["text"].as_string(), "say \"hi\"\\\n\t\x01");
  EXPECT_EQ(back["n"].as_int(), -3);
  EXPECT_EQ(back["list"].as_array()[1].as_string(), "x");
  EXPECT_DOUBLE_EQ(back["inner"]["pan"].as_number(), 12.345);
  EXPECT_TRUE(back["inner"]["none"].is_null());
  // Dumping the parsed tree again must give the same text, which also checks that member order and
  // number formatting survive parsing.
  EXPECT_EQ(back.dump(), text);
}

TEST(Json, RejectsBrokenTextAndWrongTypes) {
  // Besides empty and unclosed input, this covers a missing value, a trailing comma, text after a
  // complete value and a literal cut short.
  for (const char* broken : {"", "{", "{\"a\":}", "[1,]", "\"open", "{} x", "nul"}) {
    EXPECT_THROW(static_cast<void>(pelco::json::parse(broken)), std::runtime_error) << broken;
  }
  const Value number = pelco::json::parse("5");
  EXPECT_THROW(static_cast<void>(number.as_string()), std::runtime_error);
  EXPECT_THROW(static_cast<void>(pelco::json::parse("{}").at("missing")), std::runtime_error);
}

}  // namespace

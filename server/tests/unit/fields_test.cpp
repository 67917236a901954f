// The one set of field readers every route reads its bodies and queries with.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/fields.hpp"

using ts::json;

namespace {

// Thrown by the refuse callback of kStrict and kForms and caught in outcome. It owns copies of
// both texts, because the string_views handed to refuse need not outlive the call that the throw
// leaves.
struct Refused {
  std::string field, fault;
};

// What a reader made of {"f": value}: its value as JSON, "absent", or the fault.
using Read = std::function<json(const ts::Fields&)>;
// Turns an empty optional into the JSON string "absent", so readers of different types can share
// the one return type of Read.
template <class T>
json of(const std::optional<T>& v) {
  return v ? json(*v) : json("absent");
}

// Puts the value under the key "f", runs the reader and flattens either result to a string. A
// value comes back as dumped JSON and a fault as bare words, so the text abc gives "abc" with its
// quotes while a refusal gives is too long without any.
std::string outcome(const json& value, const ts::FieldRules& rules, const Read& read) {
  try {
    // The Fields and the JSON under it are temporaries that last until the end of this statement,
    // so both the read and the dump have to happen within it.
    return read(ts::Fields(json{{"f", value}}, rules)).dump();
  } catch (const Refused& r) {
    // A non-fatal check, since ASSERT_EQ cannot be used in a function that returns a value.
    EXPECT_EQ(r.field, "f");
    return r.fault;
  }
}

// Refusing by a throw ends the read at its first fault.
const ts::FieldRules kStrict{.refuse = [](std::string_view f, std::string_view fault) {
  throw Refused{std::string(f), std::string(fault)};
}};
// Copies refuse from kStrict, so it must stay below it: constants of one file are initialised in
// order. The limit is 9007199254740992, up to which a double holds every whole number exactly.
const ts::FieldRules kForms{.refuse = kStrict.refuse, .blank_is_absent = true, .whole_limit = int64_t{1} << 53};

// This reader and those below ask for "f", the key outcome writes; another key would read as
// missing.
const Read kNumber = [](const ts::Fields& f) { return of(f.number("f")); };
const Read kInteger = [](const ts::Fields& f) { return of(f.integer("f")); };
// The limit of 3 lets "abc" through and refuses "abcd".
const Read kText = [](const ts::Fields& f) { return of(f.text("f", 3)); };
const Read kTextOrWhole = [](const ts::Fields& f) { return of(f.text_or_whole("f")); };
const Read kFlag = [](const ts::Fields& f) { return of(f.flag("f")); };
// The result is the position in this list, so buy reads as 0 and sell as 1; reordering the names
// changes the expected values.
const Read kSide = [](const ts::Fields& f) { return of(f.code("f", {"buy", "sell"})); };
// The time comes back as milliseconds since the Unix epoch.
const Read kTime = [](const ts::Fields& f) { return of(f.time("f")); };

}  // namespace

TEST(Fields, ReadEveryTypeByOneSetOfRules) {
  // Reader and rules are held by reference, so each row names one of the constants above.
  struct Case {
    const char* name;
    const Read& read;
    json value;
    const ts::FieldRules& rules;
    std::string expected;  // the value as JSON text, "\"absent\"", or the fault
  } cases[] = {
      {"null is absent", kNumber, nullptr, kStrict, "\"absent\""},
      {"a number", kNumber, 1.5, kStrict, "1.5"},
      {"a number's text, spaces ignored", kNumber, "1 000.5", kStrict, "1000.5"},
      {"a blank number is a fault", kNumber, "", kStrict, "must be a number"},
      {"a blank number on a form is absent", kNumber, "", kForms, "\"absent\""},
      {"no hex, no inf", kNumber, "0x10", kStrict, "must be a number"},
      {"a number's text past 64 characters", kNumber, std::string(65, '1'), kStrict, "must be a number"},
      {"a bool is no number", kNumber, true, kStrict, "must be a number"},
      {"an integer", kInteger, 42, kStrict, "42"},
      {"an integer's text, exact past 2^53", kInteger, "9223372036854775807", kStrict, "9223372036854775807"},
      {"past 2^53 a form refuses it", kInteger, "9223372036854775807", kForms, "is out of range"},
      {"a JSON integer past the form's limit", kInteger, json(int64_t{1} << 60), kForms, "is out of range"},
      {"past int64", kInteger, json(std::uint64_t{18446744073709551615ULL}), kStrict, "is out of range"},
      {"a whole float and its text", kInteger, 3.0, kStrict, "3"},
      {"an exponent's text", kInteger, "1e3", kStrict, "1000"},
      {"a huge exponent", kInteger, "1e300", kStrict, "is out of range"},
      {"a fraction", kInteger, 2.5, kStrict, "must be an integer"},
      {"a word", kInteger, "ten", kStrict, "must be an integer"},
      {"a text", kText, "abc", kStrict, "\"abc\""},
      {"a blank text stays a text", kText, "", kForms, "\"\""},
      {"a text too long", kText, "abcd", kStrict, "is too long"},
      {"a number is no text", kText, 5, kStrict, "must be a text"},
      {"a whole number as its digits", kTextOrWhole, 10001, kStrict, "\"10001\""},
      {"but no fraction", kTextOrWhole, 1.5, kStrict, "must be a text"},
      {"flags: true", kFlag, true, kStrict, "true"},
      {"flags: \"FALSE\"", kFlag, "FALSE", kStrict, "false"},
      {"flags: 1", kFlag, 1, kStrict, "true"},
      {"flags: a word", kFlag, "yes", kStrict, "must be true or false"},
      {"a code by name, any case", kSide, "SELL", kStrict, "1"},
      {"a code by index", kSide, 0, kStrict, "0"},
      {"a code by index text", kSide, "1", kStrict, "1"},
      {"a code past the names", kSide, 2, kStrict, "must be one of buy, sell"},
      {"an unknown code", kSide, "hold", kStrict, "must be one of buy, sell"},
      {"a time", kTime, "2025-03-07T10:15:00Z", kStrict, "1741342500000"},
      {"a bad time", kTime, "07/03/2025", kStrict, "must be an ISO 8601 date-time"},
      {"a time is a text", kTime, 1741342500000, kStrict, "must be an ISO 8601 date-time"},
      {"a blank time on a form is absent", kTime, "", kForms, "\"absent\""},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.value, c.rules, c.read), c.expected) << c.name;
}

TEST(Fields, QueriesObjectsAndRulesThatKeepEveryFault) {
  // A query's first value of a key, read as a text.
  const ts::Query q{{"n", "7"}, {"n", "8"}, {"on", "true"}, {"empty", ""}};
  // Under kForms the blank "empty" is absent as an integer, yet still a text of length zero.
  const ts::Fields p(q, kForms);
  EXPECT_EQ(p.integer("n"), 7);
  EXPECT_EQ(p.flag("on"), true);
  EXPECT_EQ(p.integer("empty"), std::nullopt);
  EXPECT_EQ(p.text("empty"), "");
  const ts::Fields copy = p;  // a copy reads its own parameters
  EXPECT_EQ(copy.integer("n"), 7);

  const json body{{"part", {{"x", 1}}}, {"list", {1}}, {"a", "x"}, {"b", true}};
  std::vector<std::string> faults;
  // This refuse returns instead of throwing, so a reader gives its fallback and the reads after it
  // still run. It writes to faults by reference, so faults must outlive keep.
  const ts::FieldRules keep{.refuse = [&](std::string_view f, std::string_view fault) {
    faults.push_back(std::string(f) + " " + std::string(fault));
  }};
  const ts::Fields f(body, keep);
  EXPECT_EQ(f.object("part"), json({{"x", 1}}));
  EXPECT_EQ(f.object("none"), json::object());
  EXPECT_EQ(f.object("list"), json::object());
  EXPECT_EQ(f.number("a"), std::nullopt);
  EXPECT_EQ(f.text("b"), std::nullopt);
  // Faults stand in the order of the reads. The missing "none" adds nothing, while "list", an
  // array, gives the same empty object but leaves a fault.
  EXPECT_EQ(faults, (std::vector<std::string>{"list must be an object", "a must be a number", "b must be a text"}));
  EXPECT_FALSE(ts::Fields(json::array({1}), keep).has("0"));

  // The body has no "c", so need is handed an empty value and refuses it.
  EXPECT_THROW(ts::Fields(body, kStrict).need("c", ts::Fields(body, kStrict).number("c")), Refused);
}

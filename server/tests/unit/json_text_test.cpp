#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.hpp"

using ts::json;

// Members given in the tree's own (sorted) order print byte for byte as its dump.
TEST(TextMembers, PrintsWhatTheTreeWouldPrint) {
  const double nan = std::nan("");
  const std::optional<std::string> none, name = std::string("EURUSD \xe2\x86\x91");
  const std::string tricky = "say \"hi\"\\\n\t\x01 tab";
  const std::string broken = "bad \xff byte";
  // Strings are checked a word at a time: what needs escaping may sit past the first word or in the tail.
  const std::string late_quote = "fifteen letters\"", late_control = "sixteen letters!\x1f", late_byte = "twelve chars\xc3\xa9";
  const std::string long_plain(700, 'x');  // past the text's first capacity
  auto fill = [&](auto& m) -> auto& {
    return m("a_int", std::int64_t{-9007199254740993})("b_small", 1e-7)("c_big", 1e21)("d_neg_zero", -0.0)(
        "e_whole", 100000.0)("f_tenth", 0.1)("g_nan", nan)("h_true", true)("i_null", nullptr)("j_none", none)(
        "k_name", name)("l_tricky", tricky)("m_broken", broken)("n_int", 42)("o_tree", json{{"x", {1, 2}}})(
        "p_cstr", "plain")("q_late_quote", late_quote)("r_late_control", late_control)("s_late_byte", late_byte)(
        "t_long", long_plain)("u_empty", "");
  };
  for (std::size_t capacity : {512, 1}) {
    ts::Members tree;
    ts::TextMembers text(capacity);
    fill(tree);
    fill(text);
    const std::string want = tree.take().dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(text.take(), want) << capacity;
  }
}

TEST(TextMembers, RawMembersAndEmptyObjects) {
  EXPECT_EQ(ts::TextMembers().take(), "{}");
  std::string inner = ts::TextMembers()("x", 1).take();
  EXPECT_EQ(ts::TextMembers().raw("data", inner)("id", 2).take(), R"({"data":{"x":1},"id":2})");
}

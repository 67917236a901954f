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
  auto fill = [&](auto& m) -> auto& {
    return m("a_int", std::int64_t{-9007199254740993})("b_small", 1e-7)("c_big", 1e21)("d_neg_zero", -0.0)(
        "e_whole", 100000.0)("f_tenth", 0.1)("g_nan", nan)("h_true", true)("i_null", nullptr)("j_none", none)(
        "k_name", name)("l_tricky", tricky)("m_broken", broken)("n_int", 42)("o_tree", json{{"x", {1, 2}}})(
        "p_cstr", "plain");
  };
  ts::Members tree;
  ts::TextMembers text;
  fill(tree);
  fill(text);
  const std::string want = tree.take().dump(-1, ' ', false, json::error_handler_t::replace);
  EXPECT_EQ(text.take(), want);
}

TEST(TextMembers, RawMembersAndEmptyObjects) {
  EXPECT_EQ(ts::TextMembers().take(), "{}");
  std::string inner = ts::TextMembers()("x", 1).take();
  EXPECT_EQ(ts::TextMembers().raw("data", inner)("id", 2).take(), R"({"data":{"x":1},"id":2})");
}

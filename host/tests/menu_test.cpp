/*
 * Checks the menu bar model built from a product name and an application identifier, and the two
 * lookups that turn an item id into an event name or a help address. The tests read submenus and
 * items by position, so the order of the bar is part of what they hold fixed.
 */
#include <gtest/gtest.h>

#include "app/build_settings.hpp"
#include "app/menu.hpp"

namespace {

std::vector<std::string> titles(const fw::Menu& m) {
  std::vector<std::string> t;
  for (const auto& s : m.submenus) t.push_back(s.title);
  return t;
}

TEST(Menu, BarOrderAndToolsRule) {
  // Lowercase "control" goes with a bar that has no Tools, whether it ends or starts the
  // identifier. The capital in "com.vavediv.Control" keeps Tools, so the match respects case.
  struct C {
    const char* identifier;
    bool tools;
  } cases[] = {{"com.vavediv.trader", true},
               {"com.vavediv.trader.control", false},
               {"controlcenter", false},
               {"com.vavediv.Control", true}};
  for (const auto& c : cases) {
    std::vector<std::string> want = {"Divudud Erodaz", "File", "Edit", "View"};
    // Tools has to go in before the tail is added: the bar has seven titles with it and six
    // without.
    if (c.tools) want.push_back("Tools");
    want.insert(want.end(), {"Window", "Help"});
    EXPECT_EQ(titles(app::menu_model("Divudud Erodaz", c.identifier)), want) << c.identifier;
  }
}

TEST(Menu, ProductSubmenuAndAbout) {
  auto m = app::menu_model("Divudud Erodaz", "com.vavediv.trader");
  const auto& items = m.submenus[0].items;
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].predefined, fw::Predefined::About);
  EXPECT_EQ(items[0].text, "About Divudud Erodaz");
  EXPECT_EQ(items[1].kind, fw::MenuItem::Kind::Separator);
  EXPECT_EQ(items[6].predefined, fw::Predefined::Quit);
  // An empty product name falls back to "Vavediv" in the title and in the About text alike.
  auto unnamed = app::menu_model("", "com.vavediv.trader");
  EXPECT_EQ(unnamed.submenus[0].title, "Vavediv");
  EXPECT_EQ(unnamed.submenus[0].items[0].text, "About Vavediv");
}

TEST(Menu, CustomItems) {
  auto m = app::menu_model("Divudud Erodaz", "com.vavediv.trader");
  // Index 4 is Tools only because this identifier keeps it; without Tools, Window would stand
  // here.
  const auto& tools = m.submenus[4];
  ASSERT_EQ(tools.items.size(), 1u);
  EXPECT_EQ(tools.items[0].id, "webrequest-whitelist");
  EXPECT_EQ(tools.items[0].text, "WebRequest Whitelist");
  const auto& help = m.submenus.back().items;
  ASSERT_EQ(help.size(), 4u);
  EXPECT_EQ(help[0].id, "help-website");
  EXPECT_EQ(help[1].id, "help-support");
  EXPECT_EQ(help[2].kind, fw::MenuItem::Kind::Separator);
  EXPECT_EQ(help[3].id, "help-terms");
  EXPECT_EQ(help[3].text, "Policy & Terms");
}

TEST(MenuEvent, NameRuleAndHelpUrls) {
  // A space or a dot refuses the whole name instead of being replaced, while letters outside ASCII
  // pass. An empty id is not refused and gives the bare prefix.
  struct C {
    std::string id;
    std::optional<std::string> event;
  } cases[] = {{"webrequest-whitelist", "menu:webrequest-whitelist"},
               {"a/b_c:d", "menu:a/b_c:d"},
               {"ñandú", "menu:ñandú"},
               {"has space", std::nullopt},
               {"dot.ted", std::nullopt},
               {"", "menu:"}};
  for (const auto& c : cases) EXPECT_EQ(app::menu_event_name(c.id), c.event) << c.id;
  const std::string site = std::string("https://") + TRADER_MAKER_SITE_HOST;
  EXPECT_EQ(app::help_url("help-website"), site);
  EXPECT_EQ(app::help_url("help-support"), site + "/contact");
  EXPECT_EQ(app::help_url("help-terms"), site + "/legal/terms");
  // An item can have an event name and still no help address.
  EXPECT_EQ(app::help_url("webrequest-whitelist"), std::nullopt);
}

}  // namespace

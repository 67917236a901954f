// Menu model: plain data built by the application, realised per window.
#pragma once
#include <string>
#include <vector>

namespace fw {

enum class Predefined {
  About, Hide, HideOthers, ShowAll, Quit, CloseWindow,
  Undo, Redo, Cut, Copy, Paste, SelectAll, Fullscreen, Minimize, Maximize,
};

struct MenuItem {
  enum class Kind { Predefined, Custom, Separator };
  Kind kind = Kind::Separator;
  Predefined predefined = Predefined::About;
  std::string id;    // custom items
  std::string text;  // custom items and About
  bool enabled = true;

  static MenuItem separator() { return {}; }
  static MenuItem item(Predefined p, std::string text = {}) {
    MenuItem m; m.kind = Kind::Predefined; m.predefined = p; m.text = std::move(text); return m;
  }
  static MenuItem custom(std::string id, std::string text) {
    MenuItem m; m.kind = Kind::Custom; m.id = std::move(id); m.text = std::move(text); return m;
  }
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

struct Menu {
  std::vector<Submenu> submenus;
};

// Standard label of a predefined item on this desktop ("_" marks the mnemonic).
std::string predefined_label(Predefined p);

}  // namespace fw

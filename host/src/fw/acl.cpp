/*
 * Decides whether a window may run a command, by matching its label against capability patterns.
 * The constructor checks the patterns once, and the queries then scan the list in order and stop
 * at the first match. With no capabilities, each query answers false.
 */
#include "fw/acl.hpp"

#include <stdexcept>

namespace fw {

bool glob_match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      // Lets "*" match nothing at first and notes where to resume if that fails.
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      // Gives the last "*" one more character and tries again: "*_b" against "a_a_b" fails at the
      // second "a", then matches from the second "_".
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

Acl::Acl(std::vector<Capability> caps) : caps_(std::move(caps)) {
  // Only "*" is special; a pattern with other glob syntax would silently mean something else.
  for (const auto& c : caps_)
    for (const auto& w : c.windows)
      if (w.empty() || w.find_first_of("?[]{}\\") != std::string::npos)
        throw std::invalid_argument("invalid window pattern: " + w);
}

bool Acl::allowed(std::string_view key, std::string_view label, bool local) const {
  // One capability must satisfy all three tests; a permission from one and a window from another
  // do not add up.
  for (const auto& c : caps_) {
    if (!c.permissions.count(std::string(key))) continue;
    if (c.local_only && !local) continue;
    for (const auto& w : c.windows)
      if (glob_match(w, label)) return true;
  }
  return false;
}

bool Acl::grants(std::string_view key) const {
  for (const auto& c : caps_)
    if (c.permissions.count(std::string(key))) return true;
  return false;
}

bool Acl::names_window(std::string_view label) const {
  for (const auto& c : caps_)
    for (const auto& w : c.windows)
      if (glob_match(w, label)) return true;
  return false;
}

std::string Acl::refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace fw

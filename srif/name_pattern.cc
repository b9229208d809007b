// SPDX-License-Identifier: MIT
#include "srif/name_pattern.h"

namespace {

constexpr std::size_t kShortestNeedle = 3;  // a block search for less does not pay

}  // namespace

int PrefixLength(std::string_view name) {
  // A plain loop: find_first_of calls memchr over its set for every byte.
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name[at] == '*' || name[at] == '?') return static_cast<int>(at);
  }
  return -1;
}

std::string_view PatternTail(std::string_view pattern) {
  const std::size_t star = pattern.rfind('*');
  return star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);
}

std::string_view LongestRun(std::string_view pattern) {
  std::string_view run;
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t stop = std::min(pattern.find_first_of("*?", at), pattern.size());
    if (stop - at > run.size()) run = pattern.substr(at, stop - at);
    at = stop + 1;
  }
  return run;
}

std::string FixedPart(std::string_view pattern) {
  const std::string_view run = LongestRun(pattern);
  std::string needle(run);
  if (!run.empty() && run.data() + run.size() == pattern.data() + pattern.size()) {
    needle += kUnitSeparator;
  }
  return needle.size() >= kShortestNeedle ? needle : std::string();
}

// SPDX-License-Identifier: MIT
#include "srif/ftn_address.h"

#include <cstdio>

#include "common/values.h"

namespace {

// Cuts an address at its separators into views of the input, range-checks the four numbers, and
// rebuilds the canonical text from those numbers. The network comparison then needs only the
// parsed zone and domain.
constexpr std::int32_t kMaxPart = 65535;

// A part read with ParseNumber (so "" is 0) and checked against its range.
std::optional<std::uint16_t> ReadPart(std::string_view text, std::int32_t lowest) {
  const std::int32_t value = ParseNumber(std::string(text).c_str());
  // Checked while still 32 bits wide: narrowed first, 65536 would wrap to 0 and pass as a node.
  if (value < lowest || value > kMaxPart) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<FtnAddress> ParseFtnAddress(std::string_view text) {
  if (text.size() > kMaxAddressText) return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::size_t slash = text.find('/', colon + 1);
  if (slash == std::string_view::npos) return std::nullopt;

  FtnAddress address;
  std::string_view nodePart = text.substr(slash + 1);
  if (const std::size_t at = nodePart.find('@'); at != std::string_view::npos) {
    const std::string_view domain = nodePart.substr(at + 1);
    if (domain.empty() || domain.size() > kMaxDomainLength) return std::nullopt;
    address.domain = domain;
    nodePart = nodePart.substr(0, at);
  }
  std::string_view pointPart;
  // Only the first dot splits: "1.5.6" leaves "5.6" as the point, which ReadPart rejects.
  if (const std::size_t dot = nodePart.find('.'); dot != std::string_view::npos) {
    pointPart = nodePart.substr(dot + 1);
    nodePart = nodePart.substr(0, dot);
  }

  // An empty zone or net reads as 0 and fails the minimum of 1; an empty node or point passes.
  const auto zone = ReadPart(text.substr(0, colon), 1);
  const auto net = ReadPart(text.substr(colon + 1, slash - colon - 1), 1);
  const auto node = ReadPart(nodePart, 0);
  const auto point = ReadPart(pointPart, 0);
  if (!zone || !net || !node || !point) return std::nullopt;
  address.zone = *zone;
  address.net = *net;
  address.node = *node;
  address.point = *point;

  // The longest numeric form, "65535:65535/65535.65535", takes 23 characters; the domain is
  // appended outside this buffer.
  char canonical[64];
  std::snprintf(canonical, sizeof canonical, "%u:%u/%u.%u", address.zone, address.net, address.node,
                address.point);
  address.text = canonical;
  if (!address.domain.empty()) address.text += "@" + address.domain;
  return address;
}

bool SameFtnNetwork(const FtnAddress& a, const FtnAddress& b) {
  // Differing domains do not decide: the zones are still compared.
  if (!a.domain.empty() && !b.domain.empty() && a.domain == b.domain) return true;
  return a.zone == b.zone;
}

// SPDX-License-Identifier: MIT
// FidoNet addresses: zone:net/node.point, optionally @domain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One FidoNet address. Made only by ParseFtnAddress, so every number is in
// range and `text` is canonical.
struct FtnAddress {
  std::string text;         // canonical: "2:240/1234.0", "2:240/1234.5@fidonet"
  std::uint16_t zone = 0;   // 1..65535
  std::uint16_t net = 0;    // 1..65535
  std::uint16_t node = 0;   // 0..65535; 0 is the net's host
  std::uint16_t point = 0;  // 0..65535; 0 for the node itself
  std::string domain;       // 1..8 characters as written; empty when none
};

inline constexpr std::size_t kMaxAddressText = 4094;
inline constexpr std::size_t kMaxDomainLength = 8;

// Reads "zone:net/node[.point][@domain]". Returns nothing when `text` is not
// a valid address, and logs nothing: only the caller knows whether a bad
// address fails a configuration line or is skipped as noise.
std::optional<FtnAddress> ParseFtnAddress(std::string_view text);

// True when both carry a domain and the domains are equal (case counting),
// or else when the zones are equal.
bool SameFtnNetwork(const FtnAddress& a, const FtnAddress& b);

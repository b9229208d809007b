// SPDX-License-Identifier: MIT
#include "srif/ftn_address.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ParseCase {
  const char* input;
  const char* text;  // nullptr = rejected
};
const ParseCase kParseCases[] = {
    {"2:240/1234", "2:240/1234.0"},  // a node always gets ".0"
    {"2:240/1234.5@fidonet", "2:240/1234.5@fidonet"},
    {"2:5020/1@FidoNet", "2:5020/1.0@FidoNet"},  // domain case kept
    {"2:240/0", "2:240/0.0"},                    // node 0, the net's host, is valid
    {"2:240/", "2:240/0.0"},                     // an empty node part reads as 0
    {"2:240/1.", "2:240/1.0"},                   // so does an empty point part
    {"65535:65535/65535.65535@abcdefgh", "65535:65535/65535.65535@abcdefgh"},
    {"240/1234", nullptr},           // no zone
    {"2:240", nullptr},              // no slash after the colon
    {"0:240/1", nullptr},            // zone 0
    {"2:0/1", nullptr},              // net 0
    {"2:240/65536", nullptr},        // beyond 16 bits
    {"2:240/1.65536", nullptr},      // point beyond 16 bits
    {"2:240/-1", nullptr},           // negative node
    {"2:240/1@", nullptr},           // empty domain
    {"2:240/1@ninechars", nullptr},  // domain longer than 8
    {"2:240/1.5.6", nullptr},        // a second point separator
    {"2:240/1x", nullptr},           // trailing junk
    {"", nullptr},
};

TEST(ParseFtnAddress, CanonicalTextOrRejection) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.input);
    const std::optional<FtnAddress> address = ParseFtnAddress(c.input);
    ASSERT_EQ(c.text != nullptr, address.has_value());
    if (address) {
      EXPECT_EQ(c.text, address->text);
    }
  }
  const FtnAddress address = *ParseFtnAddress("2:240/1234.5@fidonet");
  EXPECT_EQ(2, address.zone);
  EXPECT_EQ(240, address.net);
  EXPECT_EQ(1234, address.node);
  EXPECT_EQ(5, address.point);
  EXPECT_EQ("fidonet", address.domain);
  EXPECT_FALSE(ParseFtnAddress(std::string(4095, '1')).has_value());
}

TEST(SameFtnNetwork, EqualDomainsOrElseEqualZones) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case kCases[] = {
      {"2:240/1@fidonet", "2:5020/1@othernet", true},  // same zone
      {"1:1/1@fidonet", "2:2/2@fidonet", true},        // same domain
      {"1:1/1", "2:2/2@fidonet", false},
      {"1:1/1@fidonet", "2:2/2@FidoNet", false},  // domain case counts
      {"2:1/1", "2:2/2", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(c.same, SameFtnNetwork(*ParseFtnAddress(c.a), *ParseFtnAddress(c.b)));
    EXPECT_EQ(c.same, SameFtnNetwork(*ParseFtnAddress(c.b), *ParseFtnAddress(c.a)));
  }
}

}  // namespace

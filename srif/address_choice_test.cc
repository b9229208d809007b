// SPDX-License-Identifier: MIT
// The address pair chosen for an answer, with and without the mailer's OurAKA.
#include "srif/address_choice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each case puts the addresses into a fresh state and compares the chosen pair as text. The
// expected texts end in ".0" because a parsed address without a point is written with point 0:
// "2:20/1" becomes "2:20/1.0".
TEST(ChooseAddresses, OurAkaOrTheFirstPairOfOneZoneThenOfOneNetwork) {
  struct Case {
    const char* what;
    // With an OurAKA these play no part: the first case has only 1:1/1 here and still answers as
    // 2:20/1.
    std::vector<const char*> own;
    std::vector<const char*> remote;
    const char* ourAka;  // nullptr: none
    const char* chosenOwn;
    const char* chosenRemote;
  };
  // The zone pass runs over all pairs before the network pass begins. With own 2:5020/100 and
  // 1:2/100 against 1:2/200 and 3:3/3, all of fidonet, the first own address finds no remote of
  // zone 2, so the second wins with 1:2/200, although the first already shares a domain with both.
  const Case kCases[] = {
      {"OurAKA picks the remote of its zone",
       {"1:1/1"},
       {"1:1/1", "2:2/2"},
       "2:20/1",
       "2:20/1.0",
       "2:2/2.0"},
      {"OurAKA without a remote of its zone",
       {"1:1/1"},
       {"1:1/1", "3:3/3"},
       "2:20/1",
       "2:20/1.0",
       "1:1/1.0"},
      {"OurAKA: its zone wins over its domain",
       {"1:2/100@fidonet"},
       {"1:2/200@fidonet", "2:5020/200@fidonet"},
       "2:5020/100@fidonet",
       "2:5020/100.0@fidonet",
       "2:5020/200.0@fidonet"},
      {"OurAKA: its domain when no AKA is of its zone",
       {"1:1/1"},
       {"3:3/3@othernet", "4:4/4@fidonet"},
       "2:20/1@fidonet",
       "2:20/1.0@fidonet",
       "4:4/4.0@fidonet"},
      {"own addresses are tried first",
       {"1:1/1", "2:2/2"},
       {"2:3/3", "1:4/4"},
       nullptr,
       "1:1/1.0",
       "1:4/4.0"},
      {"a pair of one zone wins over a pair of one domain",
       {"2:5020/100@fidonet", "1:2/100@fidonet"},
       {"1:2/200@fidonet", "2:5020/200@fidonet"},
       nullptr,
       "2:5020/100.0@fidonet",
       "2:5020/200.0@fidonet"},
      {"the pair of one zone, whichever own address it takes",
       {"2:5020/100@fidonet", "1:2/100@fidonet"},
       {"1:2/200@fidonet", "3:3/3@fidonet"},
       nullptr,
       "1:2/100.0@fidonet",
       "1:2/200.0@fidonet"},
      {"no pair of one zone: the first pair of one domain",
       {"1:2/100@fidonet", "21:1/100@fsxnet"},
       {"3:3/3@fsxnet", "4:4/4@fidonet"},
       nullptr,
       "1:2/100.0@fidonet",
       "4:4/4.0@fidonet"},
      {"zones match across domains",
       {"2:2/2@fidonet"},
       {"2:3/3@othernet"},
       nullptr,
       "2:2/2.0@fidonet",
       "2:3/3.0@othernet"},
      {"no pair: the first of each",
       {"1:1/1", "3:3/3"},
       {"2:2/2", "4:4/4"},
       nullptr,
       "1:1/1.0",
       "2:2/2.0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ResponderState state;
    // The parse result is used unchecked, so every address in the table must be a valid one.
    for (const char* a : c.own) state.config.ourAddresses.push_back(*ParseFtnAddress(a));
    for (const char* a : c.remote) state.session.remoteAkas.push_back(*ParseFtnAddress(a));
    if (c.ourAka) state.session.ourAka = ParseFtnAddress(c.ourAka);
    // Both lists must hold an address in cases without an OurAKA, and the remote list in every
    // case, or this is false and the texts below would not be reached.
    ASSERT_TRUE(ChooseAddresses(state));
    EXPECT_EQ(c.chosenOwn, state.ourAddress->text);
    EXPECT_EQ(c.chosenRemote, state.remoteAddress->text);
  }
}

}  // namespace

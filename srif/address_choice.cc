// SPDX-License-Identifier: MIT
#include "srif/address_choice.h"

#include "srif/ftn_address.h"

bool ChooseAddresses(ResponderState& state) {
  state.ourAddress.reset();
  state.remoteAddress.reset();
  if (state.session.remoteAkas.empty()) return false;
  const auto sameZone = [](const FtnAddress& a, const FtnAddress& b) { return a.zone == b.zone; };
  const auto sameNetwork = [](const FtnAddress& a, const FtnAddress& b) {
    return SameFtnNetwork(a, b);
  };
  if (state.session.ourAka) {
    // The address the mailer answered under: the caller's first AKA of its
    // zone, else of its network, else the first.
    state.ourAddress = state.session.ourAka;
    for (const auto& fits : {+sameZone, +sameNetwork}) {
      for (const FtnAddress& remote : state.session.remoteAkas) {
        if (fits(*state.session.ourAka, remote)) {
          state.remoteAddress = remote;
          return true;
        }
      }
    }
    state.remoteAddress = state.session.remoteAkas.front();
    return true;
  }
  if (state.config.ourAddresses.empty()) return false;
  // A pair of one zone, else of one network (two addresses of one domain
  // count as one network), else the first of each; own addresses in
  // configuration order, the caller's in SRIF order within each.
  for (const auto& fits : {+sameZone, +sameNetwork}) {
    for (const FtnAddress& own : state.config.ourAddresses) {
      for (const FtnAddress& remote : state.session.remoteAkas) {
        if (fits(own, remote)) {
          state.ourAddress = own;
          state.remoteAddress = remote;
          return true;
        }
      }
    }
  }
  state.ourAddress = state.config.ourAddresses.front();
  state.remoteAddress = state.session.remoteAkas.front();
  return true;
}

// SPDX-License-Identifier: MIT
// The address pair a request is answered under: our own address towards the
// caller (the packet's sender, the MSGID's origin) and the caller's address
// that logs and reports name, from the mailer's OurAKA, our configured
// addresses and the caller's AKAs of the SRIF.
#pragma once

#include "srif/responder_state.h"

// Sets `ourAddress` and `remoteAddress`. With the mailer's OurAKA: it, and
// the caller's first AKA of its zone, else of its network, else the first.
// Without: the first own/remote pair of one zone (own addresses in
// configuration order, the caller's in SRIF order within each), else the
// first pair of one network, else the first of each.
[[nodiscard]] bool ChooseAddresses(ResponderState& state);

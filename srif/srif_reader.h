// The Standard Request Information File (FSC-0086) the mailer writes for a
// request, and the choice of the address pair the request is answered under.
#pragma once

#include "common/tokens.h"
#include "srif/responder_state.h"

// Reads the file at `srifPath`. True when at least one line was handled;
// otherwise, and when the file cannot be opened, logs "Couldn't read SRIF!".
// An over-long line ends the reading ("Input overflow for SRIF file!").
[[nodiscard]] bool ReadSrif(ResponderState& state);

// Applies the keyword-value pairs of one line; a word that is no SRIF keyword
// ends the line silently, an address that does not parse is ignored.
void HandleSrifLine(ResponderState& state, const TokenList& tokens);

// Request list, response list, sysop and at least one AKA must be known;
// otherwise "Required settings are missing in SRI file!".
[[nodiscard]] bool CheckSrif(const ResponderState& state);

// Sets `ourAddress` and `remoteAddress`: the mailer's OurAKA with the first
// remote AKA of its network, else the first own/remote pair of one network
// (own addresses first), else the first of each.
[[nodiscard]] bool ChooseAddresses(ResponderState& state);

// SPDX-License-Identifier: MIT
// Download counters that count: with a History in list.cfg, a file's counter
// is its files.bbs counter plus the times the responders named it since that
// counter was written (history/downloads.h). Files are matched by their real
// path, so a link, an alias or a doubled slash loses no count.
#pragma once

#include <string>
#include <vector>

#include "common/config.h"
#include "common/tokens.h"
#include "history/downloads.h"
#include "list/lister_state.h"

// History path: the request history the counters come from. Opened at the
// first area that needs it.
bool HandleListHistory(ListerState& state, TokenList& tokens, const ConfigLine& at);

// Sets the counter of every listed file of the area in `directory` to its
// count; `counted` gets what Update mode remembers once files.bbs was
// replaced. Without History: nothing. A history that cannot be read is
// logged and marks the run as failed; the counters stay as files.bbs has
// them. With `updating` (files.bbs locked for Update mode) the marks of the
// area's files are read again, so that what another run counted meanwhile
// is not counted again, and a file that never had one gets a mark of its
// files.bbs counter before files.bbs is replaced; false (logged) when that
// mark cannot be written: files.bbs must then stay as it is.
[[nodiscard]] bool CountAreaDownloads(ListerState& state, const std::string& directory,
                                      bool updating, std::vector<CountedFile>& counted);

// After files.bbs was replaced: the next run counts only what is named from
// now on. False (logged, and the run fails) when the history cannot be written.
bool RememberCounted(ListerState& state, const std::vector<CountedFile>& counted);

// Download counters that count: with a History in list.cfg, a file's counter
// is its files.bbs counter plus the times the responders named it since that
// counter was written (common/history.h). Files are matched by their real
// path, so a link, an alias or a doubled slash loses no count.
#pragma once

#include <string>
#include <vector>

#include "common/history.h"
#include "common/tokens.h"
#include "list/lister_state.h"

// Largest counter an entry holds; the history keeps the true count beyond it.
inline constexpr std::int64_t kMaxEntryCounter = 65535;

// History path: the request history the counters come from. Opened at the
// first area that needs it.
bool HandleListHistory(ListerState& state, TokenList& tokens, int lineNumber);

// Sets the counter of every listed file of the area in `directory` to its
// count, and returns what Update mode remembers once files.bbs was
// replaced. Without History: nothing. A history that cannot be read is
// logged and marks the run as failed; the counters stay as files.bbs has them.
std::vector<CountedFile> CountAreaDownloads(ListerState& state, const std::string& directory);

// After files.bbs was replaced: the next run counts only what is named from
// now on. False (logged, and the run fails) when the history cannot be written.
bool RememberCounted(ListerState& state, const std::vector<CountedFile>& counted);

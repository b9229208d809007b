// SPDX-License-Identifier: MIT
// For the tests of the history's users: a look into a history's database
// without SQLite of their own.
#pragma once

#include <string>

#include "history/history.h"

// The first column of the first row of `sql` as text: "null" for NULL,
// "error" when it fails or has no row.
std::string HistoryScalar(const History& history, const std::string& sql);

// Runs `sql`, statements without results; false on the first failure.
[[nodiscard]] bool HistoryExecute(const History& history, const std::string& sql);

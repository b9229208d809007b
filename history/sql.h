// SPDX-License-Identifier: MIT
// The SQLite primitives the history's own files share; nothing outside
// history/ includes this but the tests that look into a database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "history/sqlite_library.h"

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { Sqlite().finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// SQLite's text for the last failure on `db`, followed by the system's
// reason when a system call failed: "unable to open database file: Permission denied".
std::string HistoryReason(sqlite3* db);

// A prepared statement, or none (the reason is left on the handle).
Statement Prepare(sqlite3* db, const char* sql);
// Runs statements without results; false on the first failure.
[[nodiscard]] bool Execute(sqlite3* db, const char* sql);
// Binds `text` to parameter `index` without a copy: `text` must stay as it is
// until the statement has been stepped. An empty view is the empty text,
// never NULL, whatever its data pointer.
inline void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  Sqlite().bindText(statement, index, text.empty() ? "" : text.data(),
                    static_cast<int>(text.size()), SQLITE_STATIC);
}
// The text of column `column` of the current row; empty for NULL.
inline std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = Sqlite().columnText(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}
// Steps a statement without results, then resets it and clears its
// bindings for the next row; true when it ran to its end.
inline bool StepDone(const Statement& statement) {
  const bool done = Sqlite().step(statement.get()) == SQLITE_DONE;
  Sqlite().reset(statement.get());
  Sqlite().clearBindings(statement.get());
  return done;
}

// SPDX-License-Identifier: MIT
#include "history/testing.h"

#include "history/sql.h"

// Lets tests query and change an open history with SQL of their own; a failed query or missing row
// reads as "error", SQL NULL as "null".
std::string HistoryScalar(const History& history, const std::string& sql) {
  Statement statement = Prepare(history.db.get(), sql.c_str());
  if (!statement || Sqlite().step(statement.get()) != SQLITE_ROW) return "error";
  const unsigned char* text = Sqlite().columnText(statement.get(), 0);
  return text ? reinterpret_cast<const char*>(text) : "null";
}

bool HistoryExecute(const History& history, const std::string& sql) {
  return Execute(history.db.get(), sql.c_str());
}

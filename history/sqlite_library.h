// SPDX-License-Identifier: MIT
// The system's SQLite library (libsqlite3.so.0), loaded when a history is
// first opened rather than at every start: most runs of the programs have no
// history, and loading and relocating the library is most of a small answer.
// <sqlite3.h> gives the types and constants; the functions are taken from
// the library into one table, and every call of history/ goes through it.
#pragma once

#include <sqlite3.h>

#include <string>

inline constexpr const char* kSqliteLibraryName = "libsqlite3.so.0";

// The functions of the library that the history uses.
struct SqliteLibrary {
  decltype(&sqlite3_bind_int) bindInt = nullptr;
  decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
  decltype(&sqlite3_bind_text) bindText = nullptr;
  decltype(&sqlite3_busy_timeout) busyTimeout = nullptr;
  decltype(&sqlite3_clear_bindings) clearBindings = nullptr;
  decltype(&sqlite3_close_v2) closeV2 = nullptr;
  decltype(&sqlite3_column_int) columnInt = nullptr;
  decltype(&sqlite3_column_int64) columnInt64 = nullptr;
  decltype(&sqlite3_column_text) columnText = nullptr;
  decltype(&sqlite3_db_config) dbConfig = nullptr;
  decltype(&sqlite3_errmsg) errmsg = nullptr;
  decltype(&sqlite3_exec) exec = nullptr;
  decltype(&sqlite3_extended_result_codes) extendedResultCodes = nullptr;
  decltype(&sqlite3_finalize) finalize = nullptr;
  decltype(&sqlite3_last_insert_rowid) lastInsertRowid = nullptr;
  decltype(&sqlite3_open_v2) openV2 = nullptr;
  decltype(&sqlite3_prepare_v2) prepareV2 = nullptr;
  decltype(&sqlite3_reset) reset = nullptr;
  decltype(&sqlite3_sleep) sleep = nullptr;
  decltype(&sqlite3_step) step = nullptr;
  decltype(&sqlite3_system_errno) systemErrno = nullptr;
  decltype(&sqlite3_wal_checkpoint_v2) walCheckpointV2 = nullptr;
  decltype(&sqlite3_wal_hook) walHook = nullptr;
};

// Loads the library once per process. False when it cannot be loaded or
// lacks a function: `reason` is then "libsqlite3.so.0 cannot be loaded: "
// and the loader's reason, the same on every later call.
[[nodiscard]] bool LoadSqlite(std::string& reason);

// The loaded library's functions. Only after LoadSqlite succeeded: every
// database handle of the history was opened through it.
const SqliteLibrary& Sqlite();

// The system's SQLite library, loaded when the programs first call into it
// rather than at start-up. The mailer starts tulix-srif once per request,
// inside the caller's session, and most runs open no history: mapping and
// relocating the library and the math library it needs would be a good part
// of such a run. The functions of SQLite that the programs call are defined
// here and go on to the library's own, found once with dlsym; their
// addresses are kept in a page of their own that is made read-only once
// filled, as the dynamic loader keeps its table of bound functions.
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"

namespace {

// The name the Debian package libsqlite3-0 installs the library under.
constexpr const char* kSqliteLibrary = "libsqlite3.so.0";
constexpr std::size_t kPageSize = 4096;

struct SqliteFunctions {
  decltype(&sqlite3_bind_int) bindInt;
  decltype(&sqlite3_bind_int64) bindInt64;
  decltype(&sqlite3_bind_text) bindText;
  decltype(&sqlite3_busy_timeout) busyTimeout;
  decltype(&sqlite3_clear_bindings) clearBindings;
  decltype(&sqlite3_close) close;
  decltype(&sqlite3_close_v2) closeV2;
  decltype(&sqlite3_column_int) columnInt;
  decltype(&sqlite3_column_int64) columnInt64;
  decltype(&sqlite3_column_text) columnText;
  decltype(&sqlite3_db_config) dbConfig;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_extended_result_codes) extendedResultCodes;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_last_insert_rowid) lastInsertRowid;
  decltype(&sqlite3_open) open;
  decltype(&sqlite3_open_v2) openV2;
  decltype(&sqlite3_prepare_v2) prepareV2;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_sleep) sleep;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_system_errno) systemErrno;
  decltype(&sqlite3_wal_checkpoint_v2) walCheckpointV2;
  decltype(&sqlite3_wal_hook) walHook;
};

struct alignas(kPageSize) FunctionPage {
  SqliteFunctions functions;
};
static_assert(sizeof(FunctionPage) == kPageSize);

// A library that cannot be loaded is a broken installation (the package
// depends on it): the run ends as it would have ended at start-up.
[[noreturn]] void LoadFailed() {
  const char* reason = dlerror();
  LogMessage(kLogFatal, "Couldn't load the SQLite library (%s)! (%s)", kSqliteLibrary, reason);
  std::fprintf(stderr, "Couldn't load the SQLite library (%s)! (%s)\n", kSqliteLibrary, reason);
  std::_Exit(1);  // also where no run is there to log it
}

void* Symbol(void* library, const char* name) {
  void* address = dlsym(library, name);
  if (address == nullptr) LoadFailed();
  return address;
}

template <typename Function>
void Bind(void* library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(Symbol(library, name));
}

FunctionPage* LoadFunctions() {
  static FunctionPage page;
  void* library = dlopen(kSqliteLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) LoadFailed();
  SqliteFunctions& f = page.functions;
  Bind(library, f.bindInt, "sqlite3_bind_int");
  Bind(library, f.bindInt64, "sqlite3_bind_int64");
  Bind(library, f.bindText, "sqlite3_bind_text");
  Bind(library, f.busyTimeout, "sqlite3_busy_timeout");
  Bind(library, f.clearBindings, "sqlite3_clear_bindings");
  Bind(library, f.close, "sqlite3_close");
  Bind(library, f.closeV2, "sqlite3_close_v2");
  Bind(library, f.columnInt, "sqlite3_column_int");
  Bind(library, f.columnInt64, "sqlite3_column_int64");
  Bind(library, f.columnText, "sqlite3_column_text");
  Bind(library, f.dbConfig, "sqlite3_db_config");
  Bind(library, f.errmsg, "sqlite3_errmsg");
  Bind(library, f.exec, "sqlite3_exec");
  Bind(library, f.extendedResultCodes, "sqlite3_extended_result_codes");
  Bind(library, f.finalize, "sqlite3_finalize");
  Bind(library, f.lastInsertRowid, "sqlite3_last_insert_rowid");
  Bind(library, f.open, "sqlite3_open");
  Bind(library, f.openV2, "sqlite3_open_v2");
  Bind(library, f.prepareV2, "sqlite3_prepare_v2");
  Bind(library, f.reset, "sqlite3_reset");
  Bind(library, f.sleep, "sqlite3_sleep");
  Bind(library, f.step, "sqlite3_step");
  Bind(library, f.systemErrno, "sqlite3_system_errno");
  Bind(library, f.walCheckpointV2, "sqlite3_wal_checkpoint_v2");
  Bind(library, f.walHook, "sqlite3_wal_hook");
  mprotect(&page, sizeof(page), PROT_READ);  // where it fails, the page stays as it is
  return &page;
}

const SqliteFunctions& Sqlite() {
  static const FunctionPage* const page = LoadFunctions();
  return page->functions;
}

}  // namespace

extern "C" {

int sqlite3_bind_int(sqlite3_stmt* s, int i, int v) { return Sqlite().bindInt(s, i, v); }
int sqlite3_bind_int64(sqlite3_stmt* s, int i, sqlite3_int64 v) {
  return Sqlite().bindInt64(s, i, v);
}
int sqlite3_bind_text(sqlite3_stmt* s, int i, const char* text, int n, void (*destroy)(void*)) {
  return Sqlite().bindText(s, i, text, n, destroy);
}
int sqlite3_busy_timeout(sqlite3* db, int ms) { return Sqlite().busyTimeout(db, ms); }
int sqlite3_clear_bindings(sqlite3_stmt* s) { return Sqlite().clearBindings(s); }
int sqlite3_close(sqlite3* db) { return Sqlite().close(db); }
int sqlite3_close_v2(sqlite3* db) { return Sqlite().closeV2(db); }
int sqlite3_column_int(sqlite3_stmt* s, int i) { return Sqlite().columnInt(s, i); }
sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* s, int i) { return Sqlite().columnInt64(s, i); }
const unsigned char* sqlite3_column_text(sqlite3_stmt* s, int i) {
  return Sqlite().columnText(s, i);
}
// The options take (int, int*), but for two: the name of the main database
// and the lookaside memory.
int sqlite3_db_config(sqlite3* db, int op, ...) {
  std::va_list arguments;
  va_start(arguments, op);
  int result;
  if (op == SQLITE_DBCONFIG_MAINDBNAME) {
    const char* name = va_arg(arguments, const char*);
    result = Sqlite().dbConfig(db, op, name);
  } else if (op == SQLITE_DBCONFIG_LOOKASIDE) {
    void* memory = va_arg(arguments, void*);
    const int size = va_arg(arguments, int);
    const int count = va_arg(arguments, int);
    result = Sqlite().dbConfig(db, op, memory, size, count);
  } else {
    const int value = va_arg(arguments, int);
    int* const previous = va_arg(arguments, int*);
    result = Sqlite().dbConfig(db, op, value, previous);
  }
  va_end(arguments);
  return result;
}
const char* sqlite3_errmsg(sqlite3* db) { return Sqlite().errmsg(db); }
int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**),
                 void* argument, char** error) {
  return Sqlite().exec(db, sql, callback, argument, error);
}
int sqlite3_extended_result_codes(sqlite3* db, int on) {
  return Sqlite().extendedResultCodes(db, on);
}
int sqlite3_finalize(sqlite3_stmt* s) { return Sqlite().finalize(s); }
sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) { return Sqlite().lastInsertRowid(db); }
int sqlite3_open(const char* path, sqlite3** db) { return Sqlite().open(path, db); }
int sqlite3_open_v2(const char* path, sqlite3** db, int flags, const char* vfs) {
  return Sqlite().openV2(path, db, flags, vfs);
}
int sqlite3_prepare_v2(sqlite3* db, const char* sql, int n, sqlite3_stmt** s, const char** tail) {
  return Sqlite().prepareV2(db, sql, n, s, tail);
}
int sqlite3_reset(sqlite3_stmt* s) { return Sqlite().reset(s); }
int sqlite3_sleep(int ms) { return Sqlite().sleep(ms); }
int sqlite3_step(sqlite3_stmt* s) { return Sqlite().step(s); }
int sqlite3_system_errno(sqlite3* db) { return Sqlite().systemErrno(db); }
int sqlite3_wal_checkpoint_v2(sqlite3* db, const char* name, int mode, int* log, int* done) {
  return Sqlite().walCheckpointV2(db, name, mode, log, done);
}
void* sqlite3_wal_hook(sqlite3* db, int (*hook)(void*, sqlite3*, const char*, int),
                       void* argument) {
  return Sqlite().walHook(db, hook, argument);
}

}  // extern "C"

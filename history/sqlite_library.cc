// SPDX-License-Identifier: MIT
#include "history/sqlite_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

struct Loaded {
  SqliteLibrary library;
  bool ready = false;
  std::string reason;  // why it cannot be loaded
};

// Sets `function` to the library's `name`; false when the library has none.
template <typename Function>
bool Take(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// The symbol's name is the function's own, and its type the one <sqlite3.h>
// declares for it.
#define TULIX_TAKE(field, function) Take<decltype(&function)>(handle, #function, library.field)

// The library binds its calls of its own functions through its symbol
// table, well over a thousand of them, each looked up at load. With its own
// scope first (RTLD_DEEPBIND) each lookup finds them in the library itself,
// not after the program and the C library: about a quarter of the load's
// instructions. The library takes only functions from the C library, no data
// that the program could have copied, and the program replaces none of them;
// a sanitizer's runtime does, and refuses RTLD_DEEPBIND.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TULIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TULIX_SANITIZED 1
#endif
#endif
#ifdef TULIX_SANITIZED
constexpr int kOwnScopeFirst = 0;
#else
constexpr int kOwnScopeFirst = RTLD_DEEPBIND;
#endif

Loaded Load() {
  Loaded loaded;
  // Kept loaded to the end of the process: statements and handles of the
  // history may be closed as late as its exit.
  void* handle = dlopen(kSqliteLibraryName, RTLD_NOW | RTLD_LOCAL | kOwnScopeFirst);
  SqliteLibrary& library = loaded.library;
  loaded.ready =
      handle != nullptr && TULIX_TAKE(bindInt, sqlite3_bind_int) &&
      TULIX_TAKE(bindInt64, sqlite3_bind_int64) && TULIX_TAKE(bindText, sqlite3_bind_text) &&
      TULIX_TAKE(busyTimeout, sqlite3_busy_timeout) &&
      TULIX_TAKE(clearBindings, sqlite3_clear_bindings) && TULIX_TAKE(closeV2, sqlite3_close_v2) &&
      TULIX_TAKE(columnInt, sqlite3_column_int) && TULIX_TAKE(columnInt64, sqlite3_column_int64) &&
      TULIX_TAKE(columnText, sqlite3_column_text) && TULIX_TAKE(dbConfig, sqlite3_db_config) &&
      TULIX_TAKE(errmsg, sqlite3_errmsg) && TULIX_TAKE(exec, sqlite3_exec) &&
      TULIX_TAKE(extendedResultCodes, sqlite3_extended_result_codes) &&
      TULIX_TAKE(finalize, sqlite3_finalize) &&
      TULIX_TAKE(lastInsertRowid, sqlite3_last_insert_rowid) &&
      TULIX_TAKE(openV2, sqlite3_open_v2) && TULIX_TAKE(prepareV2, sqlite3_prepare_v2) &&
      TULIX_TAKE(reset, sqlite3_reset) && TULIX_TAKE(sleep, sqlite3_sleep) &&
      TULIX_TAKE(step, sqlite3_step) && TULIX_TAKE(systemErrno, sqlite3_system_errno) &&
      TULIX_TAKE(walCheckpointV2, sqlite3_wal_checkpoint_v2) &&
      TULIX_TAKE(walHook, sqlite3_wal_hook);
  // The library keeps statistics of its memory use (sqlite3_memory_used),
  // taking a mutex for every allocation and free; nothing here reads them,
  // and without them an answer with a history takes about a tenth fewer
  // instructions. Only before the library is initialized, at its first
  // open: where another part of the process initialized it already, the
  // call fails and changes nothing.
  if (loaded.ready) {
    using Config = int (*)(int, ...);
    const auto config = reinterpret_cast<Config>(dlsym(handle, "sqlite3_config"));
    if (config != nullptr) config(SQLITE_CONFIG_MEMSTATUS, 0);
  }
  if (!loaded.ready) {
    const char* error = dlerror();
    loaded.reason = std::string(kSqliteLibraryName) +
                    " cannot be loaded: " + (error != nullptr ? error : "unknown reason");
  }
  return loaded;
}

#undef TULIX_TAKE

const Loaded& Library() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

bool LoadSqlite(std::string& reason) {
  const Loaded& loaded = Library();
  if (!loaded.ready) reason = loaded.reason;
  return loaded.ready;
}

const SqliteLibrary& Sqlite() {
  const Loaded& loaded = Library();
  if (!loaded.ready) std::abort();  // a handle that was never opened through it
  return loaded.library;
}

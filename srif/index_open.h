// SPDX-License-Identifier: MIT
// Opening an index for a search: its four files, its lookup table, and the
// check that the open files are one generation (format/index_generation.h).
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/file.h"
#include "format/data_reader.h"
#include "format/index_format.h"
#include "format/index_readers.h"

// The open files of the index being searched, and its lookup table.
struct OpenIndex {
  File data;
  File alias;
  File offset;
  const std::vector<LookupEntry>* lookup = nullptr;
  std::optional<DataReader> reader;    // reads `data`
  std::optional<AliasReader> aliases;  // reads `alias`
  bool damaged = false;                // an alias of a match did not resolve

  // What one pass over the whole data file found out, made when a request
  // is first passed over (see WorthScanning): the pass reads every line, so it also
  // finds what a scan would find wrong with the file.
  bool surveyed = false;
  bool surveyOk = true;                       // no over-long line, no read error
  bool anyOpen = false;                       // an entry without password
  std::unordered_set<std::string> passwords;  // the passwords of the others
};

// What opening an index found.
enum class IndexOpening {
  kUsable,   // the files are open and the lookup table is read
  kSkipped,  // a file is missing or the lookup file is bad (logged): nothing to search
  kDamaged,  // the files are of two generations (logged): the run fails
};

// Opens the four files of the index `base` and reads its lookup table into
// `lookup`. A missing file or a bad lookup file skips the index with its
// message; an empty index (empty data and lookup files) is used and finds
// nothing. When a generation file is there, the open files must be the ones
// it names. Where one is not, a rebuild is replacing them, or one was killed
// on the way: the previous generation, which the generation file still
// describes, is read from the files the rebuild keeps linked aside. Failing
// that they are opened once more after a pause, and then the index is
// damaged ("Index files do not match their generation file (%s)!", then
// "Run tulix-index to write index %s anew.") and none of its files stays open. `areas` gets the
// file areas the generation file records.
IndexOpening OpenIndexFiles(const std::string& base, OpenIndex& index,
                            std::vector<LookupEntry>& lookup,
                            std::optional<std::vector<std::string>>& areas);

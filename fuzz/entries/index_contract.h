// SPDX-License-Identifier: MIT
// The contract between the indexer and the responder, checked on the files of
// one written index.
#pragma once

#include <string>

// Aborts unless the four files of `base` form an index the responder can
// search: the lookup file reads, the data lines are sorted by name, every
// lookup line points at the first line of its letter's run and covers the
// run, and a filled offset file holds the position of every data line.
void CheckIndexContract(const std::string& base);

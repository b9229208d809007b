// SPDX-License-Identifier: MIT
// The per-input logic of every fuzz target. Each function takes one input of
// any bytes, runs it through a fresh program state and aborts (after a line
// on standard error) when an invariant does not hold. The libFuzzer binaries
// call them, and so does the regression test for every kept input.
#pragma once

#include <cstddef>
#include <cstdint>

// srif.cfg lines through the configuration reader, the tokenizer and the
// responder's dispatcher, then the check that follows the file.
void FuzzSrifConfig(const std::uint8_t* data, std::size_t size);
// An indexer script run in a fresh sandbox directory.
void FuzzIndexScript(const std::uint8_t* data, std::size_t size);
// A list generator script run in a fresh sandbox directory.
void FuzzListScript(const std::uint8_t* data, std::size_t size);
// An SRIF file, then the choice of the address pair.
void FuzzSrifReader(const std::uint8_t* data, std::size_t size);
// A request list; the first byte chooses AnyCase.
void FuzzRequestList(const std::uint8_t* data, std::size_t size);
// One FidoNet address text.
void FuzzFtnAddress(const std::uint8_t* data, std::size_t size);
// The four files of an index and a request list, searched; only files named
// by a data line may be marked for sending.
void FuzzIndexSearch(const std::uint8_t* data, std::size_t size);
// Names for a sound index (built here) and a request list, split at the part
// separator; the first byte chooses BinarySearch, AnyCase and an empty offset
// file. Every request must get exactly the entries whose names it matches.
void FuzzIndexComplete(const std::uint8_t* data, std::size_t size);
// A Define files.bbs line, an optional InfoMode line, then files.bbs lines.
void FuzzBbsLine(const std::uint8_t* data, std::size_t size);
// Define lines of both layouts; an accepted layout must be well formed.
void FuzzDefine(const std::uint8_t* data, std::size_t size);
// An archive read for its FILE_ID.DIZ, and the same bytes cleaned as one:
// every line must be one a list and a files.bbs can hold.
void FuzzArchiveDescription(const std::uint8_t* data, std::size_t size);

// The part separator of the index search input (three RS bytes).
inline constexpr const char* kPartSeparator = "\x1e\x1e\x1e";

// SPDX-License-Identifier: MIT
// The libFuzzer entry of one target: FUZZ_ENTRY names its per-input function.
#include "fuzz/entries/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_ENTRY(data, size);
  return 0;
}

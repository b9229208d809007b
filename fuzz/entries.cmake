# SPDX-License-Identifier: MIT
# The per-input functions of the fuzz targets, for the libFuzzer binaries and
# for the regression test of the normal build alike.
if(NOT TARGET tulix_fuzz_entries)
  add_library(tulix_fuzz_entries STATIC
    ${PROJECT_SOURCE_DIR}/fuzz/entries/sandbox.cc
    ${PROJECT_SOURCE_DIR}/fuzz/entries/srif_entries.cc
    ${PROJECT_SOURCE_DIR}/fuzz/entries/index_contract.cc
    ${PROJECT_SOURCE_DIR}/fuzz/entries/index_entries.cc
    ${PROJECT_SOURCE_DIR}/fuzz/entries/list_entries.cc
    ${PROJECT_SOURCE_DIR}/fuzz/entries/diz_entries.cc)
  target_link_libraries(tulix_fuzz_entries PUBLIC srif_core index_core list_core)
endif()

// SPDX-License-Identifier: MIT
// The entries collected for one index, in collection order until sorted.
//
// A large area yields hundreds of thousands of entries, so they are not kept
// as strings of their own: one arena string holds the bytes of every name,
// path field and password, back to back, and each entry is a 16-byte record
// pointing into it. An entry costs its record and the bytes of its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/index_format.h"

// Bytes of the data line of an entry, LF included:
//   name US path LF   or   name US path US password LF.
inline std::size_t DataLineLength(std::size_t nameLength, std::size_t pathLength,
                                  std::optional<std::size_t> passwordLength) {
  return nameLength + 1 + pathLength + (passwordLength ? 1 + *passwordLength : 0) + 1;
}

class IndexEntries {
 public:
  // Appends one entry whose path field is `pathField` followed by `pathTail`
  // (the AutoMagic entries add the file's full name to the directory part).
  // False, and nothing appended, when the entry's data line would be longer
  // than kMaxIndexLine: no reader could take such a line back.
  [[nodiscard]] bool Add(std::string_view name, std::string_view pathField,
                         std::string_view pathTail, std::optional<std::string_view> password);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  std::string_view Name(std::size_t i) const;
  std::string_view PathField(std::size_t i) const;
  std::optional<std::string_view> Password(std::size_t i) const;
  std::size_t LineLength(std::size_t i) const;

  // Orders the entries by name, byte by byte as unsigned values, a name
  // before every longer name it begins; equal names keep collection order.
  void Sort();

  // Drops every entry and gives the memory back.
  void Clear();

 private:
  // Every field fits 16 bits, because a whole line fits kMaxIndexLine.
  struct Record {
    std::uint64_t start = 0;  // the name at text_[start], the path field and password after it
    std::uint16_t nameLength = 0;
    std::uint16_t pathLength = 0;
    std::uint16_t passwordLength = 0;
    bool hasPassword = false;
  };
  static_assert(kMaxIndexLine <= UINT16_MAX);

  std::string text_;
  std::vector<Record> records_;
};

// SPDX-License-Identifier: MIT
#include "index/index_entries.h"

#include <algorithm>
#include <bit>
#include <cstring>

bool IndexEntries::Add(std::string_view name, std::string_view pathField, std::string_view pathTail,
                       std::optional<std::string_view> password) {
  const std::size_t pathLength = pathField.size() + pathTail.size();
  const std::optional<std::size_t> passwordLength =
      password ? std::optional<std::size_t>(password->size()) : std::nullopt;
  // Checked before anything is appended, so a refusal changes nothing and the casts below lose no
  // bits. A name of 100 and a path of 3992 bytes give 100 + 1 + 3992 + 1 = 4094, which fits; an
  // empty password adds a separator and is refused.
  if (DataLineLength(name.size(), pathLength, passwordLength) > kMaxIndexLine) return false;

  Record record;
  record.start = text_.size();
  record.nameLength = static_cast<std::uint16_t>(name.size());
  record.pathLength = static_cast<std::uint16_t>(pathLength);
  record.passwordLength = static_cast<std::uint16_t>(passwordLength.value_or(0));
  // A length of 0 alone could not tell an empty password from none.
  record.hasPassword = password.has_value();
  text_.append(name).append(pathField).append(pathTail);
  if (password) text_.append(*password);
  records_.push_back(record);
  return true;
}

std::string_view IndexEntries::Name(std::size_t i) const {
  const Record& record = records_[i];
  return std::string_view(text_).substr(record.start, record.nameLength);
}

std::string_view IndexEntries::PathField(std::size_t i) const {
  const Record& record = records_[i];
  return std::string_view(text_).substr(record.start + record.nameLength, record.pathLength);
}

std::optional<std::string_view> IndexEntries::Password(std::size_t i) const {
  const Record& record = records_[i];
  if (!record.hasPassword) return std::nullopt;
  return std::string_view(text_).substr(record.start + record.nameLength + record.pathLength,
                                        record.passwordLength);
}

std::size_t IndexEntries::LineLength(std::size_t i) const {
  const Record& record = records_[i];
  return DataLineLength(
      record.nameLength, record.pathLength,
      record.hasPassword ? std::optional<std::size_t>(record.passwordLength) : std::nullopt);
}

namespace {

// The first kKeyBytes bytes of a name as one number, most significant first
// and a short name padded with zero bytes, so that keys order as the names
// do wherever the keys differ: a name sorts before another when its key is
// smaller, and equal keys leave the order to the names themselves.
constexpr std::size_t kKeyBytes = sizeof(std::uint64_t);

std::uint64_t KeyOf(std::string_view name) {
  if (name.size() >= kKeyBytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data(), kKeyBytes);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i]))
           << (8 * (kKeyBytes - 1 - i));
  }
  return key;
}

}  // namespace

void IndexEntries::Sort() {
  // The sort moves 16-byte pairs of a key and a collection index, and
  // compares names only where keys are equal; the collection index breaks
  // ties between equal names, which keeps the sort stable.
  struct Keyed {
    std::uint64_t key;
    std::size_t index;
  };
  std::vector<Keyed> order(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) order[i] = {KeyOf(Name(i)), i};
  std::sort(order.begin(), order.end(), [this](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    // std::string_view compares through char_traits<char>, which orders
    // bytes as unsigned values, and a prefix before every longer name.
    const int names = Name(a.index).compare(Name(b.index));
    return names != 0 ? names < 0 : a.index < b.index;
  });
  // Puts the records in that order in place, a cycle of the permutation at
  // a time; a done position gets its own index.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start].index == start) continue;
    const Record first = records_[start];
    std::size_t at = start;
    for (;;) {
      const std::size_t from = order[at].index;
      order[at].index = at;
      if (from == start) {
        records_[at] = first;
        break;
      }
      records_[at] = records_[from];
      at = from;
    }
  }
}

void IndexEntries::Clear() {
  // Swapping with an empty temporary frees the buffer; clear() would typically keep its capacity.
  std::string().swap(text_);
  std::vector<Record>().swap(records_);
}

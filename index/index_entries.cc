// SPDX-License-Identifier: MIT
#include "index/index_entries.h"

#include <algorithm>

bool IndexEntries::Add(std::string_view name, std::string_view pathField, std::string_view pathTail,
                       std::optional<std::string_view> password) {
  const std::size_t pathLength = pathField.size() + pathTail.size();
  const std::optional<std::size_t> passwordLength =
      password ? std::optional<std::size_t>(password->size()) : std::nullopt;
  if (DataLineLength(name.size(), pathLength, passwordLength) > kMaxIndexLine) return false;

  Record record;
  record.start = text_.size();
  record.nameLength = static_cast<std::uint16_t>(name.size());
  record.pathLength = static_cast<std::uint16_t>(pathLength);
  record.passwordLength = static_cast<std::uint16_t>(passwordLength.value_or(0));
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

void IndexEntries::Sort() {
  const char* text = text_.data();
  // std::string_view compares through char_traits<char>, which orders bytes as
  // unsigned values, and a prefix before every longer name.
  std::stable_sort(records_.begin(), records_.end(), [text](const Record& a, const Record& b) {
    return std::string_view(text + a.start, a.nameLength) <
           std::string_view(text + b.start, b.nameLength);
  });
}

void IndexEntries::Clear() {
  std::string().swap(text_);
  std::vector<Record>().swap(records_);
}

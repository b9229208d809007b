// SPDX-License-Identifier: MIT
// The description lines of one file, held in a single string: every line
// followed by a line feed, which no line holds itself. One allocation per
// file however many lines it has, so that an area of a hundred thousand
// files keeps its descriptions in little more than their own bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

class DescriptionLines {
 public:
  // The lines in order, each as a view into the held text.
  class Iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;
    using reference = std::string_view;
    using pointer = void;

    Iterator() = default;
    Iterator(const char* at, const char* end) : at_(at), end_(end) {}
    std::string_view operator*() const { return {at_, static_cast<std::size_t>(LineEnd() - at_)}; }
    Iterator& operator++() {
      at_ = LineEnd() + 1;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const char* LineEnd() const {
      return static_cast<const char*>(std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_)));
    }
    const char* at_ = nullptr;
    const char* end_ = nullptr;
  };

  DescriptionLines() = default;
  DescriptionLines(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) push_back(line);
  }
  explicit DescriptionLines(const std::vector<std::string>& lines) {
    std::size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 1;
    text_.reserve(bytes);
    for (const std::string& line : lines) push_back(line);
  }

  bool empty() const { return text_.empty(); }
  // The number of lines; counted, so a loop over them iterates instead.
  std::size_t size() const {
    std::size_t count = 0;
    for (char c : text_) count += c == '\n' ? 1 : 0;
    return count;
  }
  // The first line; only when there is one.
  std::string_view front() const { return *begin(); }
  Iterator begin() const { return {text_.data(), text_.data() + text_.size()}; }
  Iterator end() const { return {text_.data() + text_.size(), text_.data() + text_.size()}; }

  // Appends a line, which must not hold a line feed. Small descriptions take
  // their exact size, large ones grow by doubling.
  void push_back(std::string_view line) {
    const std::size_t needed = text_.size() + line.size() + 1;
    if (needed > text_.capacity() && needed < kExactGrowth) {
      // reserve() itself would at least double the capacity.
      std::string exact;
      exact.reserve(needed);
      exact.append(text_);
      text_.swap(exact);
    }
    text_.append(line).push_back('\n');
  }
  void clear() { text_.clear(); }

  std::vector<std::string> Lines() const { return {begin(), end()}; }

  bool operator==(const DescriptionLines& other) const = default;
  bool operator==(const std::vector<std::string>& lines) const {
    auto line = lines.begin();
    for (std::string_view held : *this) {
      if (line == lines.end() || *line != held) return false;
      ++line;
    }
    return line == lines.end();
  }

 private:
  // Up to this many bytes a description is reallocated to its exact size.
  static constexpr std::size_t kExactGrowth = 256;
  std::string text_;
};

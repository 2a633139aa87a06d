// rules_chars.h — finding the few places of rare characters in a text.
//
// Not part of the module's interface: only rules*.cpp include it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/types.h"

namespace varlo::rules::detail {

// Calls f(i) for every character i of `t` that is one of `set` (one to four characters), in
// text order. Such a test runs over every character of the text and the characters are rare:
// blocks of sixteen are first tested four characters to an instruction (GCC vector extensions,
// SSE2 on x86-64), and only a block that holds one is looked at character by character.
template <class F>
void each_char_of(const CharText& t, std::u32string_view set, F&& f) {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  std::array<std::uint32_t, 4> want{};
  for (std::size_t k = 0; k < want.size(); ++k) want[k] = set[k < set.size() ? k : 0];
  const Lanes w0 = {want[0], want[0], want[0], want[0]}, w1 = {want[1], want[1], want[1], want[1]},
              w2 = {want[2], want[2], want[2], want[2]}, w3 = {want[3], want[3], want[3], want[3]};
  const auto hit = [&want](char32_t ch) {
    return ch == want[0] || ch == want[1] || ch == want[2] || ch == want[3];
  };
  constexpr std::size_t kBlock = 16;
  const char32_t* c = t.chars.data();
  const std::size_t n = t.chars.size();
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    Lanes any = {0, 0, 0, 0};
    for (std::size_t k = 0; k < kBlock; k += 4) {
      Lanes x;
      std::memcpy(&x, c + i + k, sizeof x);
      any |= (x == w0) | (x == w1) | (x == w2) | (x == w3);
    }
    if ((any[0] | any[1] | any[2] | any[3]) == 0) continue;
    for (std::size_t k = i; k < i + kBlock; ++k)
      if (hit(c[k])) f(k);
  }
  for (; i < n; ++i)
    if (hit(c[i])) f(i);
}

}  // namespace varlo::rules::detail

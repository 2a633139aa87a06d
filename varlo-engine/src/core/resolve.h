// resolve.h — overlap resolution: turns the candidate findings of one text into the final list.
//
// `resolve` consumes the candidates (every one with start <= end <= text size), drops empty
// ones, chooses among overlapping candidates and answers spans sorted by start. Pure apart from
// the process-wide compiled patterns it uses; cannot fail.
#pragma once

#include <span>
#include <vector>

#include "core/types.h"

namespace varlo {

std::vector<Span> resolve(std::vector<Span> spans, const CharText& text);
// `resolve` of the candidates of `a` followed by those of `b`, which stay untouched: a caller
// that may resolve the same candidates again with more added needs no copy of them.
std::vector<Span> resolve_joined(std::span<const Span> a, std::span<const Span> b, const CharText& text);

}  // namespace varlo

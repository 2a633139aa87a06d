// names.h — brands, domains, package identifiers and regions.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <string_view>
#include <vector>

#include "base/regex.h"
#include "core/types.h"

namespace varlo::names {

// Appends findings (source Rule) to `spans`; it may read the spans already there. In this order:
//   Region   a province name with its provincial suffix, prefecture and county, unless it is the
//            bare province name or an address goes on after it (路, 号, 小区 ...);
//   Brand    names the text introduces in quotes before a product word (“甲乙记账”App), then
//            every occurrence of them, longer brands first, never overlapping each other;
//   Domain   domain names (not after @, not www-prefixed, first label not all digits), then
//            lower-case package identifiers such as com.example.app;
//   Org      the pieces of a quoted, 、-separated list of media (“甲网、乙报”等网站);
//   OtherId  patent, trademark and software registration numbers (第ZL201910123456.7号).
// A Latin brand, domain or identifier is not reported where Latin letters or digits touch it.
void detect(const CharText& text, std::vector<Span>& spans);

// The non-overlapping leftmost-first matches (byte ranges) of the domain pattern and of the
// package-identifier pattern, before the neighbour tests. Linear in the text, also on long
// chains of labels. Exposed for tests.
std::vector<ByteRange> domain_matches(std::string_view text);
std::vector<ByteRange> package_matches(std::string_view text);

// Platforms and products that a text never introduces as its own brand (exposed for tests).
const std::vector<std::string_view>& platform_names();  // 44

}  // namespace varlo::names

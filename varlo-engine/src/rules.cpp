#include "rules.h"

#include <algorithm>

#include "en.h"
#include "ids.h"
#include "names.h"
#include "quantities.h"
#include "rules_internal.h"

namespace varlo::rules {

namespace detail {

std::string slice(const CharText& t, std::size_t start, std::size_t end) {
  end = std::min(end, t.size());
  start = std::min(start, end);
  return t.slice(start, end);
}

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

std::string join_bar(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view w : words) out.append(out.empty() ? "" : "|").append(w);
  return out;
}

std::string alternation(const std::vector<std::string_view>& words) {
  std::string longer, singles;
  for (std::string_view w : words) {
    if (utf8::count(w) != 1) {
      // A longer word after a single character that begins it would change places with it.
      if (singles.find(w.substr(0, utf8::seq_len(static_cast<unsigned char>(w[0])))) != std::string::npos)
        return join_bar(words);
      longer.append(longer.empty() ? "" : "|").append(w);
    } else if (w == "]" || w == "\\" || w == "^" || w == "-" || w == "[") {
      return join_bar(words);
    } else {
      singles.append(w);
    }
  }
  if (singles.empty()) return longer;
  return longer + (longer.empty() ? "" : "|") + "[" + singles + "]";
}

}  // namespace detail

std::vector<Span> detect(const CharText& text) {
  using namespace detail;
  std::vector<Span> spans;
  numbers(text, spans);
  bracketed_landlines(text, spans);
  emails(text, spans);
  credit_codes(text, spans);
  passports(text, spans);
  vehicle_plates(text, spans);
  association_plates(text, spans);
  ipv4(text, spans);
  wechat(text, spans);
  qq(text, spans);
  street_addresses(text, spans);
  persons(text, spans);
  documents(text, spans);
  masked_numbers(text, spans);
  tab_tables(text, spans);
  table_persons(text, spans);
  number_lists(text, spans);
  estates(text, spans);
  masked_names(text, spans);
  dotted_names(text, spans);
  bank_branches(text, spans);
  court_tribunals(text, spans);
  village_groups(text, spans);
  labelled_addresses(text, spans);
  communities(text, spans);
  meeting_lists(text, spans);
  ids::detect(text, spans);
  names::detect(text, spans);
  en::detect(text, spans);
  quantities::detect(text, spans);
  // Last, so that landlines found by any pass above take their extension along.
  landline_extensions(text, spans);
  return spans;
}

}  // namespace varlo::rules

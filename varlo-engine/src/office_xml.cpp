// Text-level XML helpers of the office module: escaping, metadata scrubbing, link rewriting.
// Parts are treated as text with regular expressions; anything the patterns do not recognise
// passes through unchanged.
#include <algorithm>
#include <charconv>

#include "office.h"
#include "regex.h"
#include "utf8.h"

namespace varlo::office {
namespace {

// Compared literally, so only this spelling with double quotes and no blanks marks a relationship
// as external.
constexpr std::string_view kExternal = "TargetMode=\"External\"";

// Characters XML 1.0 does not allow anywhere, not even as references.
bool xml_forbidden(char32_t c) {
  // Tab, line feed and carriage return are the only control characters below 0x20 that are
  // allowed.
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

// Walks bytes but copies multi-byte characters whole. Characters that XML forbids are dropped,
// since no reference could stand for them either.
std::string escape_impl(std::string_view text, bool attr) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0x80) {
      // The minimum keeps a sequence cut off at the end of the text from counting past it.
      const std::size_t n = std::min(utf8::seq_len(lead), text.size() - i);
      const std::string_view seq = text.substr(i, n);
      // U+FFFE and U+FFFF are EF BF BE / EF BF BF.
      if (!(seq == "\xEF\xBF\xBE" || seq == "\xEF\xBF\xBF")) out += seq;
      i += n;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A literal carriage return would be read back as a line feed, because XML parsers normalise
      // line ends; the reference survives.
      case '\r': out += "&#13;"; break;
      case '"': out += attr ? "&quot;" : "\""; break;
      // Parsers turn a literal tab or line feed inside an attribute into a space, so both are
      // written as references there. In element text they stay as they are.
      case '\t': out += attr ? "&#9;" : "\t"; break;
      case '\n': out += attr ? "&#10;" : "\n"; break;
      default:
        if (!xml_forbidden(static_cast<unsigned char>(c))) out += c;
    }
  }
  return out;
}

// Replaces every match of `re` in `text` by what `fn` makes of it; a text without matches comes
// back as a copy.
template <typename Fn>
std::string replace_all(const Regex& re, std::string_view text, Fn&& fn) {
  std::string out;
  std::size_t last = 0;
  auto scanner = re.scan(text);
  while (auto m = scanner.next()) {
    // Copies the text between the previous match and this one unchanged. `fn` sees only the match,
    // and whatever it returns is not scanned again.
    out.append(text, last, m->begin() - last);
    out += fn(*m);
    last = m->end();
  }
  out.append(text, last, std::string_view::npos);
  return out;
}

std::optional<char32_t> numeric_reference(std::string_view digits, int base) {
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // from_chars stops at the first character that is no digit of the base, so the end check demands
  // that all were used. A value too large for 32 bits sets `ec` and is refused as well.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  // Surrogates and values above 0x10FFFF are not characters and could not be encoded as valid
  // UTF-8.
  if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a link value; the decoded form is used only when it is valid UTF-8.
std::string percent_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two hex digits after the percent sign; otherwise the sign is kept literally, as in a
    // trailing %4.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  // The decision covers the whole value. %E4%B8%AD becomes 中, but %D6%D0 gives bytes that are not
  // UTF-8, so the original text comes back undecoded.
  return utf8::valid(out) ? out : text;
}

// The new raw value for a link value found in the XML, or the raw value itself when the text
// function leaves its meaning unchanged (so unchanged values keep their exact bytes).
std::string transform(std::string_view raw, const TextFunction& fn, bool attr) {
  // XML references are resolved before percent signs, the reverse of the order in which a link is
  // written into XML. `fn` therefore sees plain text.
  std::string decoded = unescape(raw);
  if (decoded.find('%') != std::string::npos) decoded = percent_decode(decoded);
  const std::string result = fn(decoded);
  // The comparison is with the decoded form: a%20b reaches `fn` as "a b", and if it comes back the
  // same, the raw a%20b is kept. A changed value is written with XML escaping only, without
  // percent-encoding it again.
  if (result == decoded) return std::string(raw);
  return attr ? escape_attr(result) : escape(result);
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return s.starts_with(p); });
}

}  // namespace

std::string escape(std::string_view text) { return escape_impl(text, false); }
std::string escape_attr(std::string_view text) { return escape_impl(text, true); }

// Resolves references in a single pass, so &amp;lt; becomes &lt; and not a bare bracket. Named
// entities outside the five stay as they stand.
std::string unescape(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  static const Regex re = Regex::builtin(R"re(&(#x[0-9a-fA-F]+|#\d+|lt|gt|amp|quot|apos);)re");
  return replace_all(re, text, [&](const RegexMatch& m) -> std::string {
    const std::string_view ref = m.str(text, 1);
    if (ref == "lt") return "<";
    if (ref == "gt") return ">";
    if (ref == "amp") return "&";
    if (ref == "quot") return "\"";
    if (ref == "apos") return "'";
    // "\d" also takes non-ASCII digits; from_chars refuses them, which removes the reference.
    const auto c = ref[1] == 'x' ? numeric_reference(ref.substr(2), 16)
                                 : numeric_reference(ref.substr(1), 10);
    // A reference to no valid character, such as a surrogate, is replaced by nothing.
    return c ? utf8::encode(*c) : std::string();
  });
}

// Chooses the patterns by part name. The property parts return early; any other part passes
// through the author attributes first and then, by its prefix, through further passes on that
// result.
std::string scrub_part(std::string_view name, std::string_view text) {
  if (name == "docProps/custom.xml") {
    // Only the string values are emptied; the elements stay, so the properties keep their
    // structure. The possessive quantifiers stop the engine from backtracking through long
    // contents when no closing tag follows.
    static const Regex re = Regex::builtin(
        R"re(<(vt:lpwstr|vt:lpstr|vt:bstr)>(?:[^<]++|<(?!/(?:vt:lpwstr|vt:lpstr|vt:bstr)>))*+</(?:vt:lpwstr|vt:lpstr|vt:bstr)>)re");
    return replace_all(re, text, [&](const RegexMatch& m) {
      const std::string tag(m.str(text, 1));
      return "<" + tag + "></" + tag + ">";
    });
  }
  if (name == "docProps/core.xml" || name == "docProps/app.xml") {
    // Group 2 holds the opening tag's attributes, which the replacement writes back.
    static const Regex people = Regex::builtin(
        R"re(<(dc:creator|cp:lastModifiedBy|dc:title|dc:subject|cp:keywords|dc:description|cp:category|cp:contentStatus|Manager|Company|Template|HyperlinkBase)(\s[^>]*)?>(?:[^<]++|<(?!/(?:dc:creator|cp:lastModifiedBy|dc:title|dc:subject|cp:keywords|dc:description|cp:category|cp:contentStatus|Manager|Company|Template|HyperlinkBase)>))*+</(?:dc:creator|cp:lastModifiedBy|dc:title|dc:subject|cp:keywords|dc:description|cp:category|cp:contentStatus|Manager|Company|Template|HyperlinkBase)>)re");
    // Dates receive a fixed timestamp instead of empty content, because an empty string is not a
    // valid date. Attributes such as xsi:type are carried over by group 2.
    static const Regex dates = Regex::builtin(
        R"re(<(dcterms:created|dcterms:modified|cp:lastPrinted)(\s[^>]*)?>(?:[^<]++|<(?!/(?:dcterms:created|dcterms:modified|cp:lastPrinted)>))*+</(?:dcterms:created|dcterms:modified|cp:lastPrinted)>)re");
    const std::string emptied = replace_all(people, text, [&](const RegexMatch& m) {
      const std::string tag(m.str(text, 1));
      return "<" + tag + std::string(m.str(text, 2)) + "></" + tag + ">";
    });
    // Works on the result of the first pass, so the match offsets belong to `emptied` and the
    // lambda must read from there, not from `text`.
    return replace_all(dates, emptied, [&](const RegexMatch& m) {
      const std::string tag(m.str(emptied, 1));
      return "<" + tag + std::string(m.str(emptied, 2)) + ">2000-01-01T00:00:00Z</" + tag + ">";
    });
  }
  static const Regex authors =
      Regex::builtin(R"re(\b(w:author|w:initials|w15:userId|w15:providerId|w:date)="[^"]*")re");
  std::string out = replace_all(authors, text, [&](const RegexMatch& m) {
    const std::string_view attr = m.str(text, 1);
    // The date attribute needs a parsable value, while the others may be empty.
    return std::string(attr) + (attr == "w:date" ? "=\"2000-01-01T00:00:00Z\"" : "=\"\"");
  });
  // Author elements are emptied, not removed: spreadsheet comments refer to their author by
  // position in the list, and removing one would shift the rest.
  if (starts_with_any(name, {"xl/comments", "xl/threadedComments", "xl/persons"})) {
    static const Regex author = Regex::builtin(R"re(<author>(?:[^<]++|<(?!/author>))*+</author>)re");
    out = replace_all(author, out, [](const RegexMatch&) { return "<author></author>"; });
  }
  // Names as general as `name` occur as ordinary attributes in other parts, so this pattern is
  // limited to the parts that list people. Parts under xl/persons pass through both this branch
  // and the one above.
  if (starts_with_any(name, {"ppt/commentAuthors", "ppt/authors", "xl/persons"})) {
    static const Regex people =
        Regex::builtin(R"re(\b(name|initials|userId|displayName|providerId)="[^"]*")re");
    // The matches view `in`, so the source needs a string of its own that lives until the pass is
    // done.
    const std::string in = std::move(out);
    out = replace_all(people, in, [&](const RegexMatch& m) {
      return std::string(m.str(in, 1)) + "=\"\"";
    });
  }
  return out;
}

// Relationship parts have only their external targets rewritten. In other parts, field
// instructions and then tooltip-like attributes go through `fn`.
std::string rewrite_links(std::string_view name, std::string_view text, const TextFunction& fn) {
  if (name.ends_with(".rels")) {
    static const Regex rel = Regex::builtin(R"re(<Relationship\b[^>]*>)re");
    static const Regex target = Regex::builtin(R"re(\bTarget="([^"]*)")re");
    return replace_all(rel, text, [&](const RegexMatch& m) -> std::string {
      const std::string_view tag = m.str(text);
      // An internal target is the path of another part in the package; changing it would break the
      // reference.
      if (tag.find(kExternal) == std::string_view::npos) return std::string(tag);
      // Searches within the tag, so the offsets below are relative to `tag`. TargetMode cannot
      // match, because the pattern wants the equals sign directly after Target.
      const auto t = target.find(tag);
      if (!t) return std::string(tag);
      std::string out(tag.substr(0, t->begin()));
      out += "Target=\"" + transform(t->str(tag, 1), fn, true) + "\"";
      out += tag.substr(t->end());
      return out;
    });
  }
  // Groups 1 and 3 keep the tags byte for byte. The content is escaped as element text, so the
  // quotes around a field's arguments stay literal.
  static const Regex instr = Regex::builtin(R"re((<w:instrText\b[^>]*>)([^<]*)(</w:instrText>))re");
  // Tooltips, display texts, and a picture's description and title (its alt text).
  static const Regex tips =
      Regex::builtin(R"re(\b(w:tooltip|tooltip|display|descr|title)="([^"]*)")re");
  const std::string fields = replace_all(instr, text, [&](const RegexMatch& m) {
    return std::string(m.str(text, 1)) + transform(m.str(text, 2), fn, false) +
           std::string(m.str(text, 3));
  });
  // Takes the output of the field pass, so both rewrites end up in the result. The values sit in
  // double quotes and therefore need attribute escaping.
  return replace_all(tips, fields, [&](const RegexMatch& m) {
    return std::string(m.str(fields, 1)) + "=\"" + transform(m.str(fields, 2), fn, true) + "\"";
  });
}

}  // namespace varlo::office

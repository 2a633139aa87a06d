// Text-level XML helpers of the office module: unescaping, metadata scrubbing, link rewriting.
// Parts are treated as text with regular expressions; anything the patterns do not recognise
// passes through unchanged.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "documents/office.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::office {
namespace {

// rewrite_links looks for this exact spelling inside a Relationship tag to tell a link out of the
// package from a reference to one of its own parts.
constexpr std::string_view kExternal = "TargetMode=\"External\"";

// Replaces every match of `re` in `text` by what `fn` makes of it; a text without matches comes
// back as a copy.
template <typename Fn>
std::string replace_all(const Regex& re, std::string_view text, Fn&& fn) {
  // `last` marks the end of the text already dealt with: each turn copies the gap since the
  // previous match, appends what `fn` returns and moves on. `fn` receives offsets into `text`, so
  // a callback has to slice its groups out of that same string and no other.
  std::string out;
  std::size_t last = 0;
  auto scanner = re.scan(text);
  while (auto m = scanner.next()) {
    out.append(text, last, m->begin() - last);
    out += fn(*m);
    last = m->end();
  }
  // When the final match ends the text, `last` equals its size; append accepts that position and
  // adds nothing.
  out.append(text, last, std::string_view::npos);
  return out;
}

// Gives the code point for the digits of a character reference, prefix already removed: "41" in
// base 16 is U+0041. Empty input, a value beyond 32 bits, a surrogate or anything above U+10FFFF
// gives nothing.
std::optional<char32_t> numeric_reference(std::string_view digits, int base) {
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // from_chars stops without an error at the first character it cannot use, so "12z" would pass as
  // 12 if the end were not compared too.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

// The -1 for anything but a hex digit is what percent_decode tests before it combines two digits.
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
    // Both digits must lie inside the text, so a trailing "%" or "%4" is kept literally. "%41"
    // gives 4 * 16 + 1 = 65, the letter A.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  // The choice covers the whole value: one escape that yields invalid UTF-8, such as a lone "%FF",
  // brings back the original with all its other escapes still encoded.
  return utf8::valid(out) ? out : text;
}

// The new raw value for a link value found in the XML, or the raw value itself when the text
// function leaves its meaning unchanged (so unchanged values keep their exact bytes).
std::string transform(std::string_view raw, const TextFunction& fn, bool attr) {
  // XML references are resolved before percent escapes, the reverse of how a link gets into the
  // XML: "a&amp;b%20c" becomes "a&b%20c" and then "a&b c". That is the text `fn` sees.
  std::string decoded = unescape(raw);
  if (decoded.find('%') != std::string::npos) decoded = percent_decode(decoded);
  const std::string result = fn(decoded);
  // The comparison is with the decoded text, not with `raw`; otherwise a link holding "&amp;" or
  // "%20" would count as changed and be rewritten although `fn` did nothing.
  if (result == decoded) return std::string(raw);
  return attr ? escape_attr(result) : escape(result);
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return s.starts_with(p); });
}

}  // namespace

// Resolves the five predefined entities and numeric references in a single pass. Replaced text is
// not scanned again, so "&amp;lt;" correctly becomes "&lt;" and not "<". Any other entity name
// fails the pattern and stays as written.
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
    // An impossible code point, as in "&#xD800;", is dropped the same way, so no surrogate reaches
    // the encoder.
    return c ? utf8::encode(*c) : std::string();
  });
}

// Chooses the patterns by part name. The three docProps parts return from their own branches;
// every other part first has its revision attributes blanked and then runs through each later
// block whose prefix fits its name. Elements and attributes stay in place with empty or neutral
// values, which keeps the markup around them intact.
std::string scrub_part(std::string_view name, std::string_view text) {
  if (name == "docProps/custom.xml") {
    // Between the tags the pattern takes runs without "<", or a "<" that does not begin one of the
    // closing tags. The possessive quantifiers give nothing back, so a long element that is never
    // closed fails without costly backtracking.
    static const Regex re = Regex::builtin(
        R"re(<(vt:lpwstr|vt:lpstr|vt:bstr)>(?:[^<]++|<(?!/(?:vt:lpwstr|vt:lpstr|vt:bstr)>))*+</(?:vt:lpwstr|vt:lpstr|vt:bstr)>)re");
    return replace_all(re, text, [&](const RegexMatch& m) {
      const std::string tag(m.str(text, 1));
      return "<" + tag + "></" + tag + ">";
    });
  }
  if (name == "docProps/core.xml" || name == "docProps/app.xml") {
    static const Regex people = Regex::builtin(
        R"re(<(dc:creator|cp:lastModifiedBy|dc:title|dc:subject|cp:keywords|dc:description|cp:category|cp:contentStatus|Manager|Company|Template|HyperlinkBase)(\s[^>]*)?>(?:[^<]++|<(?!/(?:dc:creator|cp:lastModifiedBy|dc:title|dc:subject|cp:keywords|dc:description|cp:category|cp:contentStatus|Manager|Company|Template|HyperlinkBase)>))*+</(?:dc:creator|cp:lastModifiedBy|dc:title|dc:subject|cp:keywords|dc:description|cp:category|cp:contentStatus|Manager|Company|Template|HyperlinkBase)>)re");
    // Dates are set to one fixed timestamp and not emptied, so that the element still holds a
    // valid date. Group 2 carries over its attributes, such as the type declaration.
    static const Regex dates = Regex::builtin(
        R"re(<(dcterms:created|dcterms:modified|cp:lastPrinted)(\s[^>]*)?>(?:[^<]++|<(?!/(?:dcterms:created|dcterms:modified|cp:lastPrinted)>))*+</(?:dcterms:created|dcterms:modified|cp:lastPrinted)>)re");
    // The titles of the document's parts name its sheets, slides or headings, which are the
    // document's own text; their count stays, so the heading pairs still add up.
    static const Regex titles =
        Regex::builtin(R"re(<TitlesOfParts\b(?:[^<]++|<(?!/TitlesOfParts>))*+</TitlesOfParts>)re");
    static const Regex strings = Regex::builtin(
        R"re(<(vt:lpwstr|vt:lpstr|vt:bstr)>(?:[^<]++|<(?!/(?:vt:lpwstr|vt:lpstr|vt:bstr)>))*+</(?:vt:lpwstr|vt:lpstr|vt:bstr)>)re");
    // Three passes follow, each over the result of the one before. The offsets of a match belong
    // to the string just scanned, so each callback slices that string: first `text`, then
    // `people_emptied`, then `emptied`.
    const std::string people_emptied = replace_all(people, text, [&](const RegexMatch& m) {
      const std::string tag(m.str(text, 1));
      return "<" + tag + std::string(m.str(text, 2)) + "></" + tag + ">";
    });
    // The inner replacement sees only the TitlesOfParts block, so strings elsewhere in the part,
    // such as the labels of the heading pairs, are left alone. Offsets in `v` count from the start
    // of `block`.
    const std::string emptied = replace_all(titles, people_emptied, [&](const RegexMatch& m) {
      const std::string_view block = m.str(people_emptied);
      return replace_all(strings, block, [&](const RegexMatch& v) {
        const std::string tag(v.str(block, 1));
        return "<" + tag + "></" + tag + ">";
      });
    });
    return replace_all(dates, emptied, [&](const RegexMatch& m) {
      const std::string tag(m.str(emptied, 1));
      return "<" + tag + std::string(m.str(emptied, 2)) + ">2000-01-01T00:00:00Z</" + tag + ">";
    });
  }
  // Applies to any part that is not a document property. The w:date attribute gets the fixed
  // timestamp because an empty string is no date; the others can be blank.
  static const Regex authors =
      Regex::builtin(R"re(\b(w:author|w:initials|w15:userId|w15:providerId|w:date)="[^"]*")re");
  std::string out = replace_all(authors, text, [&](const RegexMatch& m) {
    const std::string_view attr = m.str(text, 1);
    return std::string(attr) + (attr == "w:date" ? "=\"2000-01-01T00:00:00Z\"" : "=\"\"");
  });
  if (name.starts_with("word/people")) {
    static const Regex people = Regex::builtin(R"re(\bw15:author="[^"]*")re");
    out = replace_all(people, std::string(out), [](const RegexMatch&) { return "w15:author=\"\""; });
  }
  // Each author element remains, empty, at its place in the list, so comments that point to their
  // author by index still find an entry.
  if (starts_with_any(name, {"xl/comments", "xl/threadedComments", "xl/persons"})) {
    static const Regex author = Regex::builtin(R"re(<author>(?:[^<]++|<(?!/author>))*+</author>)re");
    out = replace_all(author, out, [](const RegexMatch&) { return "<author></author>"; });
  }
  // Parts under xl/persons pass through this block as well as the one above. The attribute names
  // are common words, which is why the pattern is confined to parts that list people.
  if (starts_with_any(name, {"ppt/commentAuthors", "ppt/authors", "xl/persons"})) {
    static const Regex people =
        Regex::builtin(R"re(\b(name|initials|userId|displayName|providerId)="[^"]*")re");
    // The text moves to `in` so that the callback can slice it while `out` receives the new
    // string.
    const std::string in = std::move(out);
    out = replace_all(people, in, [&](const RegexMatch& m) {
      return std::string(m.str(in, 1)) + "=\"\"";
    });
  }
  return out;
}

// Relationship parts and content parts take separate routes. In a .rels part only the Target of
// external relationships goes through `fn`; elsewhere it is field instructions and then a fixed
// set of text-bearing attributes.
std::string rewrite_links(std::string_view name, std::string_view text, const TextFunction& fn) {
  if (name.ends_with(".rels")) {
    static const Regex rel = Regex::builtin(R"re(<Relationship\b[^>]*>)re");
    static const Regex target = Regex::builtin(R"re(\bTarget="([^"]*)")re");
    return replace_all(rel, text, [&](const RegexMatch& m) -> std::string {
      const std::string_view tag = m.str(text);
      // Without the external mark a target is the path of another part in the package; changing it
      // would break the link between the two.
      if (tag.find(kExternal) == std::string_view::npos) return std::string(tag);
      const auto t = target.find(tag);
      if (!t) return std::string(tag);
      // The tag is put together again around the new value. `t` was found in `tag`, so its offsets
      // count from the start of the tag, not of the part.
      std::string out(tag.substr(0, t->begin()));
      out += "Target=\"" + transform(t->str(tag, 1), fn, true) + "\"";
      out += tag.substr(t->end());
      return out;
    });
  }
  static const Regex instr = Regex::builtin(R"re((<w:instrText\b[^>]*>)([^<]*)(</w:instrText>))re");
  // Tooltips, display texts, and a picture's description and title (its alt text).
  static const Regex tips =
      Regex::builtin(R"re(\b(w:tooltip|tooltip|display|descr|title)="([^"]*)")re");
  // Field instructions are character data and are escaped as such, while the attributes of the
  // second pass need attribute escaping. The second pass reads `fields`, so its groups must be cut
  // from there and not from `text`.
  const std::string fields = replace_all(instr, text, [&](const RegexMatch& m) {
    return std::string(m.str(text, 1)) + transform(m.str(text, 2), fn, false) +
           std::string(m.str(text, 3));
  });
  return replace_all(tips, fields, [&](const RegexMatch& m) {
    return std::string(m.str(fields, 1)) + "=\"" + transform(m.str(fields, 2), fn, true) + "\"";
  });
}

namespace {

// Attributes that name parts of the package or its namespaces rather than hold its text.
bool structural_attribute(std::string_view part, std::string_view attr) {
  if (attr == "xmlns" || attr.starts_with("xmlns:") || attr.starts_with("r:") ||
      attr.starts_with("mc:"))
    return true;
  // Sheet names and defined names are identifiers; sheets are renamed on their own terms.
  return part == "xl/workbook.xml" && attr == "name";
}

// A value made of a number or numbers only: sizes, counts, positions, cached chart values.
bool numeric(std::string_view v) {
  // At least one digit is required, so "-" or "e" is text. "12.5", "-3 %" and "1E5" are numbers;
  // "12pt" is not, because of its letters p and t.
  return v.find_first_of("0123456789") != std::string_view::npos &&
         v.find_first_not_of("0123456789.,+-eE% \t\r\n") == std::string_view::npos;
}

// The raw value (character data or an attribute value) after `fn`, or nothing when `fn` leaves
// its decoded text as it is. Numbers are taken only whole: an original such as 12.5 must not
// turn 112.55 into 1[…]5, nor a size or position attribute into text, so a numeric attribute
// stays and numeric text changes only when `fn` replaces all of it.
std::optional<std::string> transformed(std::string_view raw, const TextFunction& fn, char quote) {
  // Blank data between tags, mostly indentation, never reaches `fn`.
  if (raw.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  const std::string decoded = unescape(raw);
  const bool number = numeric(utf8::trim(decoded));
  // `quote` is 0 for character data and otherwise the quote character around the attribute value,
  // so this line holds back numeric attributes only.
  if (number && quote != 0) return std::nullopt;
  const std::string result = fn(decoded);
  if (result == decoded) return std::nullopt;
  if (number) {
    // `t` is a view into `decoded`, so the pointer difference is the length of the leading blanks.
    // A numeric value has at least one digit, hence `t` is not empty and the index arithmetic
    // below cannot wrap.
    const std::string_view t = utf8::trim(decoded);
    const std::size_t lead = static_cast<std::size_t>(t.data() - decoded.data());
    const std::size_t tail = decoded.size() - lead - t.size();
    // Replacing the whole number must change both its first and its last character, compared
    // together with the blanks around it. If "12.5" inside "112.55" becomes "X", the result "1X5"
    // still starts with 1 and the number is kept; "X" alone passes. The size test comes first
    // because the last comparison subtracts tail + 1 from the result's size.
    if (result.size() <= lead + tail || result.compare(0, lead + 1, decoded, 0, lead + 1) == 0 ||
        result.compare(result.size() - tail - 1, tail + 1, decoded, decoded.size() - tail - 1, tail + 1) == 0)
      return std::nullopt;
  }
  if (quote == 0) return escape(result);
  std::string out = escape_attr(result);
  // In a single-quoted attribute a bare apostrophe would end the value early, so each one is
  // written as a reference.
  if (quote != '\'') return out;
  std::string apos;
  for (char c : out) apos += c == '\'' ? std::string("&apos;") : std::string(1, c);
  return apos;
}

// Bytes from 0x80 up count as name characters, which keeps UTF-8 names whole. The colon is
// included so that an attribute name arrives with its prefix, as structural_attribute expects.
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

// Walks the part once, alternating between character data and markup. Character data and attribute
// values go through `transformed`; tag names, comments, CDATA sections, processing instructions
// and spacing are copied byte for byte. Malformed input is copied too, and each branch moves
// forward, so the walk ends.
std::string rewrite_texts(std::string_view name, std::string_view text, const TextFunction& fn) {
  // Document properties are scrub_part's: what it leaves are counts and dates.
  if (name.ends_with(".rels") || name == "[Content_Types].xml" || name == "docProps/core.xml" ||
      name == "docProps/app.xml" || name == "docProps/custom.xml")
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // `pos` is the first input byte not yet accounted for in `out`. Output goes through this helper
  // or, for a replaced value, is appended by hand with `pos` then moved past the original;
  // forgetting that move would write the old value too.
  const auto copy_to = [&](std::size_t end) {
    out.append(text, pos, end - pos);
    pos = end;
  };
  // A construct that is never closed runs to the end of the text and is copied whole.
  const auto skip_past = [&](std::string_view close) {
    const std::size_t end = text.find(close, pos);
    copy_to(end == std::string_view::npos ? text.size() : end + close.size());
  };
  while (pos < text.size()) {
    const std::size_t lt = text.find('<', pos);
    const std::size_t data_end = lt == std::string_view::npos ? text.size() : lt;
    if (auto t = transformed(text.substr(pos, data_end - pos), fn, 0)) {
      out += *t;
      pos = data_end;
    } else {
      copy_to(data_end);
    }
    if (pos >= text.size()) break;
    const std::string_view rest = text.substr(pos);
    // Comments and CDATA sections have to be tested before the general "<!" case, which would stop
    // at the first ">" even when that lies inside them.
    if (rest.starts_with("<!--")) { skip_past("-->"); continue; }
    if (rest.starts_with("<![CDATA[")) { skip_past("]]>"); continue; }
    if (rest.starts_with("<?")) { skip_past("?>"); continue; }
    if (rest.starts_with("<!") || rest.starts_with("</")) { skip_past(">"); continue; }
    // A start tag: its name, then attributes up to ">" or "/>".
    std::size_t i = pos + 1;
    while (i < text.size() && name_char(text[i])) ++i;
    copy_to(i);
    const auto blank = [&](std::size_t k) {
      return text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r';
    };
    while (pos < text.size()) {
      // Skipping "/" along with the blanks lets "/>" end in the same branch as ">".
      std::size_t a = pos;
      while (a < text.size() && (blank(a) || text[a] == '/')) ++a;
      copy_to(a);
      if (pos >= text.size()) break;
      if (text[pos] == '>') {
        copy_to(pos + 1);
        break;
      }
      std::size_t a_end = pos;
      while (a_end < text.size() && name_char(text[a_end])) ++a_end;
      if (a_end == pos) {  // not well-formed: keep the byte and go on
        copy_to(pos + 1);
        continue;
      }
      const std::string_view attr = text.substr(pos, a_end - pos);
      std::size_t q = a_end;
      while (q < text.size() && (blank(q) || text[q] == '=')) ++q;
      // A name without a quoted value is copied alone, and the loop resumes right behind it.
      if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) {
        copy_to(a_end);
        continue;
      }
      const char quote = text[q];
      // Searching for the same quote character lets a value contain the other kind, or a ">",
      // without ending the attribute or the tag.
      const std::size_t close = text.find(quote, q + 1);
      if (close == std::string_view::npos) {
        copy_to(text.size());
        break;
      }
      copy_to(q + 1);
      std::optional<std::string> t;
      if (!structural_attribute(name, attr)) t = transformed(text.substr(q + 1, close - q - 1), fn, quote);
      if (t) {
        out += *t;
        pos = close;
      }
      // After a replacement `pos` already stands on the closing quote, so only that quote is
      // copied; otherwise this writes the original value and the quote together.
      copy_to(close + 1);
    }
  }
  return out;
}

namespace {

// Excel's rules for a sheet name: 1 to 31 characters, no apostrophe at either end, none of the
// listed characters, and not the reserved name "History" in any letter case.
bool valid_sheet_name(std::string_view n) {
  if (n.empty() || utf8::count(n) > 31 || n.front() == '\'' || n.back() == '\'') return false;
  if (n.find_first_of("[]:*?/\\") != std::string_view::npos) return false;
  std::string lower(n);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower != "history";
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// sheet_renames and rename_sheets share this pattern, so both see the same elements. The word
// boundary keeps the enclosing "<sheets>" from matching.
const Regex& sheet_element() {
  static const Regex re = Regex::builtin(R"re(<sheet\b[^>]*>)re");
  return re;
}
const Regex& name_attribute() {
  static const Regex re = Regex::builtin(R"re(\bname="([^"]*)")re");
  return re;
}

// A formula with every reference to a renamed sheet ("'old'!" or "old!") pointing at its new
// name, quoted.
std::string renamed_refs(const std::string& formula, std::span<const SheetRename> renames) {
  // With Q1 renamed to It's, "Q1!A1+'Q1'!B2" becomes "'It''s'!A1+'It''s'!B2". Apostrophes inside a
  // quoted name are doubled, in the old name for matching and in the new one for writing.
  std::string out = formula;
  for (const SheetRename& r : renames) {
    std::string quoted_old = "'", quoted_new = "'";
    for (char c : r.from) quoted_old += c == '\'' ? std::string("''") : std::string(1, c);
    for (char c : r.to) quoted_new += c == '\'' ? std::string("''") : std::string(1, c);
    quoted_old += "'!";
    quoted_new += "'!";
    std::string next;
    std::size_t i = 0;
    while (i < out.size()) {
      if (out.compare(i, quoted_old.size(), quoted_old) == 0) {
        next += quoted_new;
        i += quoted_old.size();
        continue;
      }
      // An unquoted name counts only at the start of the formula or after an operator or
      // separator; otherwise renaming Data would also hit the end of "MyData!A1".
      const bool boundary = i == 0 || std::string_view("=(,+-*/&^<> :;{!").find(out[i - 1]) != std::string_view::npos;
      if (boundary && out[i] != '\'' && out.compare(i, r.from.size(), r.from) == 0 &&
          i + r.from.size() < out.size() && out[i + r.from.size()] == '!') {
        next += quoted_new;
        // The extra 1 passes over the "!", which `quoted_new` already brings along.
        i += r.from.size() + 1;
        continue;
      }
      // Text in double quotes is a string, never a reference.
      if (out[i] == '"') {
        // A doubled quote inside a string, as in "a""b", reads here as two strings side by side,
        // which still keeps all of it out of the search.
        const std::size_t end = out.find('"', i + 1);
        const std::size_t stop = end == std::string::npos ? out.size() : end + 1;
        next.append(out, i, stop - i);
        i = stop;
        continue;
      }
      next += out[i++];
    }
    out = std::move(next);
  }
  return out;
}

}  // namespace

// Works in two rounds: first `fn` proposes a name for every sheet, then the changed ones are
// settled in sheet order. A clash is thus checked against all the other sheets' proposed or
// settled names, not just the earlier ones. Names in the result are unescaped.
std::vector<SheetRename> sheet_renames(std::string_view workbook, const TextFunction& fn) {
  std::vector<std::string> names;
  for (const RegexMatch& m : sheet_element().find_all(workbook)) {
    const std::string_view tag = m.str(workbook);
    const auto n = name_attribute().find(tag);
    names.push_back(n ? unescape(n->str(tag, 1)) : std::string());
  }
  std::vector<std::string> final_names = names;
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string next = fn(names[i]);
    if (next == names[i]) continue;
    final_names[i] = std::move(next);
    changed.push_back(i);
  }
  // A changed name that is no valid sheet name, or that another sheet already has, becomes a
  // neutral "Sheet<n>", n from the sheet's position on.
  const auto taken = [&](std::string_view n, std::size_t except) {
    // Letter case is ignored because Excel treats "Data" and "DATA" as the same sheet name.
    for (std::size_t j = 0; j < final_names.size(); ++j)
      if (j != except && ascii_lower(final_names[j]) == ascii_lower(n)) return true;
    return false;
  };
  std::vector<SheetRename> out;
  for (std::size_t i : changed) {
    if (!valid_sheet_name(final_names[i]) || taken(final_names[i], i)) {
      // The second sheet tries "Sheet2", then "Sheet3" and so on. The list of names is finite, so
      // a free one turns up. It is stored in `final_names` at once, so that later sheets see it as
      // taken.
      for (std::size_t n = i + 1;; ++n) {
        const std::string neutral = "Sheet" + std::to_string(n);
        if (!taken(neutral, i)) {
          final_names[i] = neutral;
          break;
        }
      }
    }
    out.push_back({names[i], final_names[i]});
  }
  return out;
}

std::string rename_sheets(std::string_view name, std::string_view text,
                          std::span<const SheetRename> renames) {
  if (renames.empty() || name.ends_with(".rels") || name == "[Content_Types].xml")
    return std::string(text);
  std::string out(text);
  // The workbook's sheet elements hold bare names, so they are matched by their whole decoded
  // value. The workbook then also goes through the passes below, which update its defined names.
  if (name == "xl/workbook.xml") {
    const std::string in = std::move(out);
    out = replace_all(sheet_element(), in, [&](const RegexMatch& m) {
      const std::string_view tag = m.str(in);
      const auto n = name_attribute().find(tag);
      if (!n) return std::string(tag);
      const std::string current = unescape(n->str(tag, 1));
      for (const SheetRename& r : renames)
        if (r.from == current)
          return std::string(tag.substr(0, n->begin())) + "name=\"" + escape_attr(r.to) + "\"" +
                 std::string(tag.substr(n->end()));
      return std::string(tag);
    });
  }
  // The optional prefix also covers chart formulas such as "c:f". Excluding "/" from the tag keeps
  // an empty, self-closed element from being taken for an opening tag.
  static const Regex formulas = Regex::builtin(
      R"re((<(?:[A-Za-z0-9]+:)?(?:f|definedName|formula|formula1|formula2)\b[^>/]*>)([^<]*)(</))re");
  static const Regex places = Regex::builtin(R"re(\b(location|sheet)="([^"]*)")re");
  const std::string in = std::move(out);
  const std::string refs = replace_all(formulas, in, [&](const RegexMatch& m) {
    // Sheet names are compared in decoded form, since a name with "&" is stored as "&amp;" in the
    // XML. A formula without a renamed reference keeps its raw bytes.
    const std::string decoded = unescape(m.str(in, 2));
    const std::string renamed = renamed_refs(decoded, renames);
    return std::string(m.str(in, 1)) + (renamed == decoded ? std::string(m.str(in, 2)) : escape(renamed)) +
           std::string(m.str(in, 3));
  });
  return replace_all(places, refs, [&](const RegexMatch& m) {
    const std::string_view attr = m.str(refs, 1);
    const std::string decoded = unescape(m.str(refs, 2));
    std::string renamed = renamed_refs(decoded, renames);
    // A `sheet` attribute holds a bare name without "!", which renamed_refs does not recognise, so
    // it is compared as a whole here.
    if (attr == "sheet")
      for (const SheetRename& r : renames)
        if (r.from == decoded) renamed = r.to;
    if (renamed == decoded) return std::string(m.str(refs));
    return std::string(attr) + "=\"" + escape_attr(renamed) + "\"";
  });
}

}  // namespace varlo::office

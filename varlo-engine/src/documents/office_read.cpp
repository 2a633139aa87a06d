// Reading Office Open XML packages: every entry into memory, the text parts into the flat text
// and its nodes. Parts are scanned with regular expressions, not parsed: only the few elements
// that carry text or layout are recognised and everything else is passed over.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <tuple>

#include "documents/office.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo {
namespace {

constexpr std::string_view kNotOffice = "文件已损坏，或者不是 Office 文件";
constexpr std::string_view kTooLarge = "文件解压后的内容过大，可能已损坏或是恶意构造的压缩包";
// Excel's last column (XFD); a reference beyond it is not a real column.
constexpr std::size_t kMaxColumns = 16384;

// Appends to the flat text while counting its characters, so node offsets never need a rescan.
// The text is capped as it grows: a small package can name one long string thousands of times
// or pad every row to the last column, and the flat text would outgrow memory long before the
// parts do. Past the cap nothing more is added and `full` is set; the reader then gives up.
struct TextBuilder {
  std::string text;
  std::size_t chars = 0;
  std::size_t node_end = 0;  // characters up to the end of the last node
  bool full = false;

  bool room(std::size_t bytes) {
    if (!full && bytes <= office::kMaxTextBytes - text.size()) return true;
    full = true;
    return false;
  }
  void append(std::string_view s) {
    if (!room(s.size())) return;
    text += s;
    chars += utf8::count(s);
  }
  // Removes a trailing separator `c`, but never a character that a node contributed.
  void drop_separator(char c) {
    if (!text.empty() && text.back() == c && chars > node_end) {
      text.pop_back();
      --chars;
    }
  }
  void add_node(std::vector<Node>& nodes, Node node, std::string_view value) {
    if (!room(value.size())) return;
    node.char_start = chars;
    node.char_len = utf8::count(value);
    text += value;
    chars += node.char_len;
    node_end = chars;
    nodes.push_back(std::move(node));
  }
};

// The text of an element's content: references decoded, CDATA sections taken as they stand,
// comments left out. Writers may hide text from a reader that only knows plain content.
std::string element_text(std::string_view raw) {
  if (raw.find("<!") == std::string_view::npos) return office::unescape(raw);
  std::string out;
  while (!raw.empty()) {
    const std::size_t at = raw.find("<!");
    out += office::unescape(raw.substr(0, at));
    if (at == std::string_view::npos) break;
    raw.remove_prefix(at);
    if (raw.starts_with("<![CDATA[")) {
      const std::size_t end = raw.find("]]>");
      out += raw.substr(9, end - 9);
      raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 3);
    } else {
      const std::size_t end = raw.find("-->");
      raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 3);
    }
  }
  return out;
}

// Word and PowerPoint parts: text elements become nodes; paragraph, break, tab and table
// markers become separators.
void read_runs(const Regex& re, std::size_t part, std::string_view xml, TextBuilder& out,
               std::vector<Node>& nodes) {
  auto scanner = re.scan(xml);
  while (!out.full) {
    const auto m = scanner.next();
    if (!m) break;
    if (auto g = m->group(1)) {
      const std::string_view raw = m->str(xml, 1);
      // Text without references or markup decodes to itself: too long is known before a copy.
      if (raw.find_first_of("&<") == std::string_view::npos && !out.room(raw.size())) break;
      Node node;
      node.part = part;
      node.byte_start = g->begin;
      node.byte_end = g->end;
      out.add_node(nodes, std::move(node), element_text(raw));
      continue;
    }
    const std::string_view tag = m->str(xml);
    if (tag == "</w:tc>" || tag == "</a:tc>") {
      out.drop_separator('\n');
      out.append("\t");
    } else if (tag == "</w:tr>" || tag == "</a:tr>") {
      out.drop_separator('\t');
      out.append("\n");
    } else if (tag == "<w:tab/>") {
      out.append("\t");
    } else if (tag != "</p:text>") {
      out.append("\n");  // paragraph ends, line and page breaks, carriage returns
    }
  }
}

std::uint32_t number_or_zero(std::string_view digits) {
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return (ec == std::errc{} && end == digits.data() + digits.size()) ? v : 0;
}

// Entry names are the archive's raw bytes, and the patterns may only see UTF-8: a name that is
// not UTF-8 (an attachment named in a local code page) is none of the parts read.
std::optional<RegexMatch> name_match(const Regex& re, std::string_view name) {
  if (!utf8::valid(name)) return std::nullopt;
  return re.find(name);
}

struct Reader {
  OfficeDoc& doc;
  TextBuilder out;

  // Moves a text part's bytes from `data` to `parts` after checking that they are UTF-8: a part
  // of hundreds of megabytes is then held once, not twice.
  std::expected<const std::string*, DocError> take_part(std::size_t index) {
    if (!utf8::valid(doc.data.at(index)))
      return std::unexpected(DocError::other(doc.names.at(index) + " 不是 UTF-8"));
    return &doc.parts.emplace(index, std::move(doc.data[index])).first->second;
  }

  std::expected<void, DocError> read_part(std::size_t index, const Regex& runs) {
    auto stored_or = take_part(index);
    if (!stored_or) return std::unexpected(stored_or.error());
    const std::string& stored = **stored_or;
    read_runs(runs, index, stored, out, doc.nodes);
    out.append("\n");
    return {};
  }

  std::expected<void, DocError> read_docx() {
    static const Regex names =
        Regex::builtin(R"re(^word/(document|header\d*|footer\d*|footnotes|endnotes|comments)\.xml$)re");
    static const Regex runs = Regex::builtin(
        R"re(<w:(?:t|delText)(?:\s[^>]*)?>((?:[^<]++|<!\[CDATA\[(?:[^\]]++|\](?!\]>))*+\]\]>|<!--(?:[^-]++|-(?!->))*+-->)*+)</w:(?:t|delText)>|</w:p>|<w:tab/>|<w:br\b[^>]*/>|<w:cr/>|</w:tc>|</w:tr>)re");
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < doc.names.size(); ++i)
      if (name_match(names, doc.names[i])) found.push_back(i);
    auto is_body = [&](std::size_t i) { return doc.names[i] == "word/document.xml"; };
    if (std::none_of(found.begin(), found.end(), is_body))
      return std::unexpected(DocError::other("没有找到 Word 正文（word/document.xml）"));
    std::stable_sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) {
      return std::make_tuple(!is_body(a), std::string_view(doc.names[a])) <
             std::make_tuple(!is_body(b), std::string_view(doc.names[b]));
    });
    for (std::size_t i : found)
      if (auto r = read_part(i, runs); !r) return r;
    return {};
  }

  std::expected<void, DocError> read_pptx() {
    static const Regex names = Regex::builtin(
        R"re(^ppt/(slides/slide|notesSlides/notesSlide|comments/(?:modernComment_|comment))([^/]*?)(\d*)\.xml$)re");
    static const Regex runs = Regex::builtin(
        R"re(<(?:a:t|p:text)(?:\s[^>]*)?>((?:[^<]++|<!\[CDATA\[(?:[^\]]++|\](?!\]>))*+\]\]>|<!--(?:[^-]++|-(?!->))*+-->)*+)</(?:a:t|p:text)>|</a:p>|<a:br\b[^>]*/>|</a:tc>|</a:tr>|</p:text>)re");
    std::vector<std::tuple<int, std::uint32_t, std::size_t>> found;
    for (std::size_t i = 0; i < doc.names.size(); ++i) {
      const std::string_view name = doc.names[i];
      const auto m = name_match(names, name);
      if (!m) continue;
      const std::string_view group = m->str(name, 1);
      const int cls = group.starts_with("slides") ? 0 : group.starts_with("notes") ? 1 : 2;
      found.emplace_back(cls, number_or_zero(m->str(name, 3)), i);
    }
    if (std::none_of(found.begin(), found.end(), [](const auto& f) { return std::get<0>(f) == 0; }))
      return std::unexpected(DocError::other("没有找到幻灯片"));
    std::sort(found.begin(), found.end());
    for (const auto& f : found)
      if (auto r = read_part(std::get<2>(f), runs); !r) return r;
    return {};
  }

  std::expected<void, DocError> read_xlsx(const zip::Limits& limits);
};

// The text of rich-text XML: phonetic guides dropped, the decoded <t> contents joined.
std::string rich_text(std::string_view xml) {
  static const Regex phonetic = Regex::builtin(R"re(<rPh\b(?:[^<]++|<(?!/rPh>))*+</rPh>)re");
  static const Regex t = Regex::builtin(
      R"re(<t(?:\s[^>]*)?>((?:[^<]++|<!\[CDATA\[(?:[^\]]++|\](?!\]>))*+\]\]>|<!--(?:[^-]++|-(?!->))*+-->)*+)</t>)re");
  std::string plain;
  std::size_t last = 0;
  for (const RegexMatch& m : phonetic.find_all(xml)) {
    plain.append(xml, last, m.begin() - last);
    last = m.end();
  }
  plain.append(xml, last, std::string_view::npos);
  std::string out;
  for (const RegexMatch& m : t.find_all(plain)) out += element_text(m.str(plain, 1));
  return out;
}

// A number written with a decimal point is shown the way a spreadsheet shows it: rounded to
// 15 significant digits and written in its shortest plain form, when that is shorter.
std::string tidy_number(const std::string& decoded) {
  if (decoded.find('.') == std::string::npos || decoded.find_first_of("eE") != std::string::npos)
    return decoded;
  std::string_view trimmed = utf8::trim(decoded);
  std::string_view digits = trimmed.starts_with('+') ? trimmed.substr(1) : trimmed;
  if (digits.starts_with('-') && trimmed.starts_with('+')) return decoded;
  double v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return decoded;
  char sci[64];
  std::snprintf(sci, sizeof sci, "%.14e", v);
  double rounded = v;
  std::from_chars(sci, sci + std::char_traits<char>::length(sci), rounded);
  char plain[400];
  const auto res = std::to_chars(plain, plain + sizeof plain, rounded, std::chars_format::fixed);
  if (res.ec != std::errc{}) return decoded;
  const std::string_view shortest(plain, static_cast<std::size_t>(res.ptr - plain));
  return shortest.size() < trimmed.size() ? std::string(shortest) : decoded;
}

// Column index of a cell reference's letters (A = 0); none without letters or past Excel's
// last column.
std::optional<std::size_t> column_of(std::string_view ref) {
  std::size_t col = 0;
  std::size_t letters = 0;
  for (char c : ref) {
    int v = 0;
    if (c >= 'A' && c <= 'Z') v = c - 'A' + 1;
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 1;
    else break;
    col = col * 26 + static_cast<std::size_t>(v);
    if (++letters > 3 || col > kMaxColumns) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  return col - 1;
}

std::expected<void, DocError> Reader::read_xlsx(const zip::Limits& limits) {
  static const Regex sheet_names = Regex::builtin(R"re(^xl/worksheets/sheet(\d+)\.xml$)re");
  static const Regex items = Regex::builtin(R"re(<si>((?:[^<]++|<(?!/si>))*+)</si>|<si/>)re");
  static const Regex rows = Regex::builtin(R"re(<row\b[^>]*>((?:[^<]++|<(?!/row>))*+)</row>)re");
  static const Regex cells = Regex::builtin(R"re(<c\b([^>]*?)(?:/>|>((?:[^<]++|<(?!/c>))*+)</c>))re");
  static const Regex attrs = Regex::builtin(R"re(\b(r|s|t)="([^"]*)")re");
  static const Regex value_el = Regex::builtin(R"re(<v>([^<]*)</v>)re");

  std::vector<std::string> shared;
  for (std::size_t i = 0; i < doc.names.size(); ++i) {
    if (doc.names[i] != "xl/sharedStrings.xml") continue;
    auto stored_or = take_part(i);
    if (!stored_or) return std::unexpected(stored_or.error());
    doc.shared_part = i;
    const std::string& stored = **stored_or;
    for (const RegexMatch& m : items.find_all(stored)) {
      doc.shared_ranges.emplace_back(m.begin(), m.end());
      shared.push_back(m.took_part(1) ? rich_text(m.str(stored, 1)) : std::string());
    }
    break;
  }

  std::vector<std::tuple<std::uint32_t, std::size_t>> sheets;
  for (std::size_t i = 0; i < doc.names.size(); ++i)
    if (const auto m = name_match(sheet_names, doc.names[i]))
      sheets.emplace_back(number_or_zero(m->str(doc.names[i], 1)), i);
  if (sheets.empty()) return std::unexpected(DocError::other("没有找到 Excel 工作表"));
  std::sort(sheets.begin(), sheets.end());

  for (const auto& [number, index] : sheets) {
    auto stored_or = take_part(index);
    if (!stored_or) return std::unexpected(stored_or.error());
    const std::string& stored = **stored_or;
    for (const RegexMatch& row : rows.find_all(stored)) {
      const std::size_t row_base = row.group(1)->begin;
      const std::string_view content = row.str(stored, 1);
      std::size_t cursor = 0;
      bool first = true;
      for (const RegexMatch& c : cells.find_all(content)) {
        if (out.full) return {};
        const std::string_view attr_text = c.str(content, 1);
        std::optional<std::string_view> r, s;
        std::string_view type = "n";
        for (const RegexMatch& a : attrs.find_all(attr_text)) {
          const std::string_view name = a.str(attr_text, 1), value = a.str(attr_text, 2);
          if (name == "r") r = value;
          else if (name == "s") s = value;
          else type = value;
        }
        const std::size_t column = (r ? column_of(*r) : std::nullopt).value_or(cursor);
        if (!first) out.append("\t");
        if (column > cursor) out.append(std::string(column - cursor, '\t'));

        const std::string_view body = c.str(content, 2);
        const bool formula = body.find("<f") != std::string_view::npos;
        const auto v = value_el.find(body);
        const std::string_view raw = v ? v->str(body, 1) : std::string_view{};
        std::string value;
        CellData cell;
        cell.reference = r ? std::string(*r) : std::string();
        if (s) cell.style_index = std::string(*s);
        cell.formula = formula;
        if (type == "n") {
          value = v ? tidy_number(office::unescape(raw)) : std::string();
        } else if (type == "s") {
          cell.shared = true;
          std::string_view idx = utf8::trim(raw);
          if (idx.starts_with('+')) idx.remove_prefix(1);
          std::size_t n = 0;
          const auto [end, ec] = std::from_chars(idx.data(), idx.data() + idx.size(), n);
          if (v && !idx.empty() && ec == std::errc{} && end == idx.data() + idx.size() &&
              n < shared.size()) {
            cell.shared_index = n;
            value = shared[n];
          }
        } else if (type == "str") {
          value = v ? office::unescape(raw) : std::string();
        } else if (type == "inlineStr") {
          value = rich_text(body);
        }
        std::replace_if(value.begin(), value.end(),
                        [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; }, ' ');
        if (value.empty()) {
          out.append(value);
        } else {
          // Formula cells get a node too: their cached value is what the sheet shows, so a
          // masked copy must be able to replace it (the formula itself is kept).
          Node node;
          node.part = index;
          node.byte_start = row_base + c.begin();
          node.byte_end = row_base + c.end();
          node.cell = std::move(cell);
          out.add_node(doc.nodes, std::move(node), value);
        }
        cursor = column + 1;
        first = false;
      }
      out.append("\n");
      if (out.full) return {};
      // Column gaps add text the package does not hold; a caller's tighter cap holds for it too.
      if (out.text.size() > limits.max_total_size) return std::unexpected(DocError::other(kTooLarge));
    }
    out.append("\n");
  }
  return {};
}

}  // namespace

std::expected<std::string, DocError> OfficeDoc::part_str(std::size_t index) const {
  if (const auto p = parts.find(index); p != parts.end()) return p->second;
  const std::string& bytes = data.at(index);
  if (!utf8::valid(bytes)) return std::unexpected(DocError::other(names.at(index) + " 不是 UTF-8"));
  return bytes;
}

std::expected<OfficeDoc, DocError> OfficeDoc::open_zip(FileKind kind, std::string_view bytes,
                                                       const zip::Limits& limits) {
  auto entries = zip::read(bytes, limits);
  if (!entries) {
    if (entries.error().code == zip::ReadError::Code::NotArchive)
      return std::unexpected(DocError::other(kNotOffice));
    return std::unexpected(DocError::other(entries.error().message));
  }
  OfficeDoc doc;
  doc.kind = kind;
  doc.names.reserve(entries->size());
  doc.data.reserve(entries->size());
  for (zip::Entry& e : *entries) {
    doc.names.push_back(std::move(e.name));
    doc.data.push_back(std::move(e.data));
  }
  if (std::find(doc.names.begin(), doc.names.end(), "EncryptedPackage") != doc.names.end())
    return std::unexpected(DocError::encrypted());

  Reader reader{doc, {}};
  std::expected<void, DocError> read;
  switch (kind) {
    case FileKind::Word: read = reader.read_docx(); break;
    case FileKind::PowerPoint: read = reader.read_pptx(); break;
    case FileKind::Excel: read = reader.read_xlsx(limits); break;
    default: return std::unexpected(DocError::other(kNotOffice));
  }
  if (!read) return std::unexpected(read.error());
  if (reader.out.full) return std::unexpected(DocError::other(office::kTextTooLong));
  doc.text = std::move(reader.out.text);
  return doc;
}

}  // namespace varlo

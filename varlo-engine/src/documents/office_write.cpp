// Writing an opened document back with edits of its flat text: packages keep every entry and
// change only the places their nodes came from; text files stay text.
#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <set>

#include "documents/office.h"

#include "base/codepage.h"
#include "documents/legacy.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo {
namespace {

// One replacement of a byte range of a part's text.
struct Splice {
  std::size_t begin = 0, end = 0;
  std::string text;
};

std::string splice_all(std::string_view text, std::vector<Splice>& splices) {
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t last = 0;
  for (const Splice& s : splices) {
    out.append(text, last, s.begin - last);
    out += s.text;
    last = s.end;
  }
  out.append(text, last, std::string_view::npos);
  return out;
}

// The characters [begin, end) of `chars` as UTF-8.
std::string slice(const std::vector<char32_t>& chars, std::size_t begin, std::size_t end) {
  return begin < end ? utf8::encode(chars, begin, end) : std::string();
}

// New texts of the nodes that edits touch. A replacement goes whole into the first node its
// range overlaps; later nodes it overlaps lose the covered characters. `written` tells which
// edits found a node.
std::vector<std::optional<std::string>> node_texts(const std::vector<Node>& nodes,
                                                   const std::vector<char32_t>& chars,
                                                   std::span<const Edit> edits,
                                                   std::vector<bool>& written) {
  std::vector<std::optional<std::string>> out(nodes.size());
  std::size_t k = 0;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const std::size_t ns = nodes[n].char_start, ne = ns + nodes[n].char_len;
    while (k < edits.size() && edits[k].end <= ns) ++k;
    if (k == edits.size()) break;
    if (edits[k].start >= ne) continue;
    std::string text;
    std::size_t pos = ns;
    for (std::size_t j = k; j < edits.size() && edits[j].start < ne; ++j) {
      text += slice(chars, pos, std::max(ns, edits[j].start));
      if (!written[j]) {
        text += edits[j].replacement;
        written[j] = true;
      }
      pos = std::min(edits[j].end, ne);
    }
    text += slice(chars, pos, ne);
    out[n] = std::move(text);
  }
  return out;
}

// The cell element written for a cell node with new text. A plain value becomes an inline
// string; a formula cell keeps its formula and shows the new text as its cached value.
std::string cell_xml(const CellData& cell, std::string_view old_element, const std::string& text) {
  std::string out = "<c";
  // A cell without a reference is placed after the previous one; an empty "r" would be invalid.
  if (!cell.reference.empty()) out += " r=\"" + cell.reference + "\"";
  if (cell.style_index) out += " s=\"" + *cell.style_index + "\"";
  if (cell.formula) {
    static const Regex formula = Regex::builtin(R"re(<f\b[^>]*?/>|<f\b[^>]*>(?:[^<]++|<(?!/f>))*+</f>)re");
    const auto f = formula.find(old_element);
    out += " t=\"str\">";
    if (f) out += f->str(old_element);
    out += "<v>" + office::escape(text) + "</v></c>";
    return out;
  }
  out += " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + office::escape(text) + "</t></is></c>";
  return out;
}

// Where ` xml:space="preserve"` goes so that Word keeps the run's outer blanks: directly after
// the tag name of the run's start tag, unless the tag already has the attribute.
std::optional<std::size_t> preserve_position(std::string_view part, std::size_t byte_start) {
  const std::size_t lt = part.rfind('<', byte_start == 0 ? 0 : byte_start - 1);
  if (lt == std::string_view::npos || byte_start == 0) return std::nullopt;
  const std::string_view tag = part.substr(lt, byte_start - lt);
  if (tag.find("xml:space") != std::string_view::npos) return std::nullopt;
  const std::size_t name_end = tag.find_first_of(" >", 1);
  if (name_end == std::string_view::npos) return std::nullopt;
  return lt + name_end;
}

bool is_xml_name(std::string_view name) { return name.ends_with(".xml") || name.ends_with(".rels"); }

// The text of the elements `re` finds (group 2 between groups 1 and 3) passed through `fn`;
// unchanged texts keep their exact bytes.
std::string texts_through(const Regex& re, std::string_view xml, const TextFunction& fn) {
  std::string out;
  std::size_t last = 0;
  for (const RegexMatch& m : re.find_all(xml)) {
    const std::string_view raw = m.str(xml, 2);
    const std::string text = office::unescape(raw);
    const std::string result = fn(text);
    if (result == text) continue;
    out.append(xml, last, m.begin() - last);
    out += m.str(xml, 1);
    out += office::escape(result);
    out += m.str(xml, 3);
    last = m.end();
  }
  out.append(xml, last, std::string_view::npos);
  return out;
}

// A shared-string item with the text of each of its text elements passed through `fn`.
std::string unused_item(std::string_view xml, const TextFunction& fn) {
  static const Regex t = Regex::builtin(R"re((<t(?:\s[^>]*)?>)([^<]*)(</t>))re");
  return texts_through(t, xml, fn);
}

// The kind of an Office package embedded in the package (a chart's workbook, an inserted
// document), by its name.
std::optional<FileKind> embedded_kind(std::string_view name) {
  if (name.find("/embeddings/") == std::string_view::npos) return std::nullopt;
  for (const auto& [ext, kind] : {std::pair{".docx", FileKind::Word}, {".docm", FileKind::Word},
                                  {".xlsx", FileKind::Excel}, {".xlsm", FileKind::Excel},
                                  {".pptx", FileKind::PowerPoint}, {".pptm", FileKind::PowerPoint}})
    if (name.ends_with(ext)) return kind;
  return std::nullopt;
}

// How deep packages inside packages are followed; deeper ones are dropped.
constexpr int kMaxEmbedding = 2;
thread_local int embedding_depth = 0;

// An embedded package written by the same rules as its host: every text of it, runs and cells
// included, goes through `fn` (which replaces the host's known originals). Nothing when it
// cannot be read or written: the caller then drops its data rather than keep originals.
std::optional<std::string> embedded_copy(FileKind kind, std::string_view bytes, const TextFunction& fn) {
  if (embedding_depth >= kMaxEmbedding) return std::nullopt;
  ++embedding_depth;
  struct Leave {
    ~Leave() { --embedding_depth; }
  } leave;
  auto doc = OfficeDoc::open_zip(kind, bytes);
  if (!doc) return std::nullopt;
  const std::vector<char32_t> chars = utf8::decode(doc->text);
  std::vector<Edit> edits;
  for (const Node& n : doc->nodes) {
    if (n.char_start + n.char_len > chars.size()) continue;
    const std::string text = slice(chars, n.char_start, n.char_start + n.char_len);
    std::string result = fn(text);
    if (result != text) edits.push_back({n.char_start, n.char_start + n.char_len, std::move(result)});
  }
  auto copy = doc->apply(edits, fn);
  if (!copy) return std::nullopt;
  return std::move(copy->bytes);
}

enum class Utf16 { Le, Be };

// The byte order of text that starts with a UTF-16 byte-order mark.
std::optional<Utf16> utf16_of(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return Utf16::Le;
  if (bytes.starts_with("\xFE\xFF")) return Utf16::Be;
  return std::nullopt;
}

// UTF-16 text (its mark dropped) as UTF-8.
std::string legacy_text(std::string_view bytes, Utf16 order) {
  bytes.remove_prefix(2);
  return order == Utf16::Le ? codepage::utf16le(bytes) : codepage::utf16be(bytes);
}

// UTF-8 text as UTF-16 in the given byte order, with its mark.
std::string to_utf16(std::string_view text, Utf16 order) {
  std::string out = order == Utf16::Le ? "\xFF\xFE" : "\xFE\xFF";
  auto unit = [&](std::uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (order == Utf16::Le) out += {lo, hi};
    else out += {hi, lo};
  };
  for (const char32_t c : utf8::decode(text)) {
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// One paragraph per line: a carriage return before a line feed belongs to the break, and a final
// line feed does not start an empty paragraph.
std::vector<legacy::Block> paragraphs_of(std::string_view text) {
  std::vector<legacy::Block> blocks;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    blocks.push_back(legacy::Block::paragraph(std::string(line)));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return blocks;
}

}  // namespace

std::string apply_text(std::string_view text, std::span<const Edit> edits) {
  const std::vector<char32_t> chars = utf8::decode(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (const Edit& e : edits) {
    out += slice(chars, pos, e.start);
    out += e.replacement;
    pos = e.end;
  }
  out += slice(chars, pos, chars.size());
  return out;
}

std::expected<WrittenCopy, DocError> OfficeDoc::apply(std::span<const Edit> edits,
                                                      const TextFunction& fn) const {
  // A copy that cannot be built within memory fails this one write, never the process.
  try {
    switch (kind) {
      case FileKind::Text: {
        std::string out = apply_text(text, edits);
        return WrittenCopy{out, out, edits.size()};
      }
      case FileKind::Pdf:
      case FileKind::Image: {
        std::string out = apply_text(text, edits);
        auto docx = legacy::build_docx(paragraphs_of(out));
        if (!docx) return std::unexpected(DocError::other(docx.error()));
        return WrittenCopy{std::move(*docx), std::move(out), edits.size()};
      }
      default: break;
    }

    const std::vector<char32_t> chars = utf8::decode(text);
    std::vector<bool> written(edits.size(), false);
    const auto texts = node_texts(nodes, chars, edits, written);

    std::set<std::size_t> rewritten_items, kept_items;
    std::map<std::size_t, std::vector<Splice>> splices;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      const Node& node = nodes[n];
      if (node.cell && node.cell->shared)
        (texts[n] ? rewritten_items : kept_items).insert(node.cell->shared_index);
      if (!texts[n]) continue;
      const std::string& part = parts.at(node.part);
      auto& list = splices[node.part];
      if (node.cell) {
        const std::string_view element =
            std::string_view(part).substr(node.byte_start, node.byte_end - node.byte_start);
        list.push_back({node.byte_start, node.byte_end, cell_xml(*node.cell, element, *texts[n])});
        continue;
      }
      const std::string& t = *texts[n];
      if (kind == FileKind::Word && !t.empty() && (t.front() == ' ' || t.back() == ' '))
        if (const auto at = preserve_position(part, node.byte_start))
          list.push_back({*at, *at, " xml:space=\"preserve\""});
      list.push_back({node.byte_start, node.byte_end, office::escape(t)});
    }
    if (shared_part) {
      // Emptied items keep their place so that every other index still holds.
      auto& list = splices[*shared_part];
      for (std::size_t item : rewritten_items)
        if (!kept_items.contains(item) && item < shared_ranges.size())
          list.push_back({shared_ranges[item].first, shared_ranges[item].second, "<si><t></t></si>"});
      // Items no cell uses are not in the flat text, but still in the file: their text goes
      // through the same function as every other text outside the runs.
      const std::string& part = parts.at(*shared_part);
      for (std::size_t item = 0; item < shared_ranges.size(); ++item) {
        if (rewritten_items.contains(item) || kept_items.contains(item)) continue;
        const auto [from, to] = shared_ranges[item];
        const std::string_view xml = std::string_view(part).substr(from, to - from);
        std::string through = unused_item(xml, fn);
        if (through != xml) list.push_back({from, to, std::move(through)});
      }
    }

    // Sheet names hold text too; a sheet whose name changes is renamed in every reference to it.
    std::vector<office::SheetRename> renames;
    if (kind == FileKind::Excel)
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == "xl/workbook.xml") renames = office::sheet_renames(utf8::repair(data[i]), fn);

    // Rewritten parts are owned here; every other entry is written from the document's own bytes.
    std::vector<std::string> rewritten(names.size());
    std::vector<zip::EntryView> entries;
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      std::string xml;
      std::optional<Utf16> wide;
      const auto p = parts.find(i);
      if (p != parts.end()) {
        auto s = splices.find(i);
        xml = s == splices.end() ? p->second : splice_all(p->second, s->second);
      } else if (const auto inner = embedded_kind(name)) {
        auto copy = embedded_copy(*inner, data[i], fn);
        // A package that cannot be masked by the same rules is dropped, never kept as it was.
        rewritten[i] = copy ? std::move(*copy) : std::string();
        entries.push_back({name, rewritten[i]});
        continue;
      } else if (is_xml_name(name) && utf8::valid(data[i])) {
        xml = data[i];
      } else if (is_xml_name(name) && (wide = utf16_of(data[i]))) {
        // A part may be stored in UTF-16: read as text, and written back in its own encoding,
        // never "repaired" byte by byte into something malformed.
        xml = legacy_text(data[i], *wide);
      } else if (is_xml_name(name)) {
        xml = utf8::repair(data[i]);
      } else {
        entries.push_back({name, data[i]});
        continue;
      }
      const std::string decoded = wide ? xml : std::string();
      xml = office::scrub_part(name, office::rename_sheets(name, xml, renames));
      // The parts read for text were edited node by node, as the user chose; every other part
      // has all its text passed through the text function.
      const bool other = p == parts.end() && !name.ends_with(".rels");
      std::string out = other ? office::rewrite_texts(name, xml, fn) : office::rewrite_links(name, xml, fn);
      if (wide) {
        if (out == decoded) {
          entries.push_back({name, data[i]});
          continue;
        }
        out = to_utf16(out, *wide);
      }
      rewritten[i] = std::move(out);
      entries.push_back({name, rewritten[i]});
    }
    auto bytes = zip::write(std::span<const zip::EntryView>(entries));
    if (!bytes) return std::unexpected(DocError::other(bytes.error()));

    std::vector<Edit> landed;
    for (std::size_t j = 0; j < edits.size(); ++j)
      if (written[j]) landed.push_back(edits[j]);
    return WrittenCopy{std::move(*bytes), apply_text(text, landed), landed.size()};
  } catch (const std::bad_alloc&) {
    return std::unexpected(DocError::other(std::string(office::kDamaged)));
  }
}

}  // namespace varlo

// Embedded objects of a package: which entries hold them, which pictures show them, and the blank
// pictures that stand in for those in a masked copy.
#include <algorithm>
#include <cstdint>
#include <map>

#include "documents/office.h"

#include "base/regex.h"

namespace varlo::office {
namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
std::string bytes32(std::uint32_t v) {
  std::string b(4, '\0');
  put32(b, 0, v);
  return b;
}
std::string bytes16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// An enhanced metafile of the header alone (its bounds, frame and device sizes kept) and the
// end record: the same size on the page, nothing drawn.
std::string blank_emf(std::string_view emf) {
  constexpr std::size_t kHeader = 88;  // the header's fixed fields, up to the sizes in millimetres
  std::string out(emf.substr(0, kHeader));
  put32(out, 4, kHeader);         // record size
  put32(out, 48, kHeader + 20);   // bytes in the file
  put32(out, 52, 2);              // records
  put32(out, 56, 1);              // handles (the first is reserved) and the reserved field
  put32(out, 60, 0);              // no description
  put32(out, 64, 0);
  put32(out, 68, 0);              // no palette
  return out + bytes32(14) + bytes32(20) + bytes32(0) + bytes32(16) + bytes32(20);  // EMR_EOF
}

// A Windows metafile that keeps the placeable header (bounding box and units) and the window
// origin and extent records, which fix its size, and draws nothing.
std::string blank_wmf(std::string_view wmf) {
  std::string out;
  std::size_t at = 0;
  if (le32(wmf, 0) == 0x9AC6CDD7u) {
    out = std::string(wmf.substr(0, 22));  // its checksum covers only these bytes
    at = 22;
  }
  std::string records;
  std::uint32_t largest = 3;
  if (wmf.size() >= at + 18) {
    bool origin = false, extent = false;
    std::size_t r = at + std::size_t{le16(wmf, at + 2)} * 2;
    while (r + 6 <= wmf.size()) {
      const std::uint64_t words = le32(wmf, r);
      const std::uint16_t function = le16(wmf, r + 4);
      if (words < 3 || words * 2 > wmf.size() - r || function == 0) break;
      bool& seen = function == 0x020B ? origin : extent;
      if ((function == 0x020B || function == 0x020C) && !seen && words == 5) {
        seen = true;
        records += wmf.substr(r, 10);
        largest = 5;
      }
      r += static_cast<std::size_t>(words) * 2;
    }
  }
  records += bytes32(3) + bytes16(0);  // META_EOF
  const std::uint32_t total_words = static_cast<std::uint32_t>((18 + records.size()) / 2);
  out += bytes16(1) + bytes16(9) + bytes16(0x0300) + bytes32(total_words) + bytes16(0) +
         bytes32(largest) + bytes16(0);
  return out + records;
}

bool is_emf(std::string_view b) { return b.size() >= 88 && le32(b, 0) == 1 && b.substr(40, 4) == " EMF"; }
bool is_wmf(std::string_view b) {
  if (b.size() >= 22 + 18 && le32(b, 0) == 0x9AC6CDD7u) return true;
  return b.size() >= 18 && (le16(b, 0) == 1 || le16(b, 0) == 2) && le16(b, 2) == 9 &&
         (le16(b, 4) == 0x0100 || le16(b, 4) == 0x0300);
}

// "a/b/../c" → "a/c"; a leading "/" names the package root.
std::string normalise(std::string_view base, std::string_view target) {
  std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(base) + std::string(target);
  std::vector<std::string> segments;
  std::size_t pos = 0;
  while (pos <= joined.size()) {
    const std::size_t slash = std::min(joined.find('/', pos), joined.size());
    const std::string seg = joined.substr(pos, slash - pos);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    pos = slash + 1;
  }
  std::string out;
  for (const std::string& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

// The internal relationships of a relationship part: id → the entry name it targets.
std::map<std::string, std::string> relationships(std::string_view rels_name, std::string_view rels) {
  static const Regex rel = Regex::builtin(R"re(<Relationship\b[^>]*>)re");
  static const Regex id = Regex::builtin(R"re(\bId="([^"]*)")re");
  static const Regex target = Regex::builtin(R"re(\bTarget="([^"]*)")re");
  // "word/_rels/document.xml.rels" holds the relationships of "word/document.xml".
  const std::size_t cut = rels_name.rfind("_rels/");
  const std::string_view base = rels_name.substr(0, cut);
  std::map<std::string, std::string> out;
  for (const RegexMatch& m : rel.find_all(rels)) {
    const std::string_view tag = m.str(rels);
    if (tag.find("TargetMode=\"External\"") != std::string_view::npos) continue;
    const auto i = id.find(tag);
    const auto t = target.find(tag);
    if (i && t) out[unescape(i->str(tag, 1))] = normalise(base, unescape(t->str(tag, 1)));
  }
  return out;
}

}  // namespace

bool is_embedded_object(std::string_view name) { return name.find("/embeddings/") != std::string_view::npos; }

std::set<std::string> object_previews(std::span<const std::string> names,
                                      const std::function<std::string(std::size_t)>& text_of) {
  // The elements that hold one embedded object with its picture: a Word object, a sheet's OLE
  // object (its picture in objectPr) and a slide's OLE frame (its picture in p:pic).
  static const Regex object = Regex::builtin(
      R"re((?s)<(w:object|p:oleObj|oleObject|o:OLEObject)\b(?:[^>]*/>|[^>]*>.*?</\1>))re");
  static const Regex reference = Regex::builtin(R"re(\b[A-Za-z0-9]+:(?:id|embed|relid|link|pict)="([^"]*)")re");
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < names.size(); ++i) index.emplace(names[i], i);
  std::set<std::string> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& rels_name = names[i];
    const std::size_t cut = rels_name.rfind("_rels/");
    if (!rels_name.ends_with(".rels") || cut == std::string::npos) continue;
    const std::string source = rels_name.substr(0, cut) +
                               rels_name.substr(cut + 6, rels_name.size() - cut - 6 - 5);
    const auto src = index.find(source);
    if (src == index.end()) continue;
    const auto rels = relationships(rels_name, text_of(i));
    if (rels.empty()) continue;
    const std::string xml = text_of(src->second);
    for (const RegexMatch& m : object.find_all(xml)) {
      const std::string_view element = m.str(xml);
      std::vector<std::string> targets;
      bool embeds = false;
      for (const RegexMatch& r : reference.find_all(element)) {
        const auto t = rels.find(unescape(r.str(element, 1)));
        if (t == rels.end()) continue;
        embeds |= is_embedded_object(t->second);
        targets.push_back(t->second);
      }
      if (!embeds) continue;
      for (const std::string& t : targets)
        if (!is_embedded_object(t) && !t.ends_with(".xml") && !t.ends_with(".rels") && index.contains(t))
          out.insert(t);
    }
  }
  return out;
}

std::string blank_picture(std::string_view bytes) {
  if (is_emf(bytes)) return blank_emf(bytes);
  if (is_wmf(bytes)) return blank_wmf(bytes);
  // A raster picture becomes a white PNG of its proportions; more than a few thousand pixels
  // a side would show nothing more.
  constexpr std::uint32_t kSide = 1024;
  std::uint32_t w = 1, h = 1;
  if (const auto size = image::probe(bytes); size && size->width > 0 && size->height > 0) {
    w = size->width;
    h = size->height;
    if (std::max(w, h) > kSide) {
      const double scale = static_cast<double>(kSide) / std::max(w, h);
      w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(w * scale));
      h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(h * scale));
    }
  }
  const RgbImage white{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3, 255)};
  auto png = image::encode_png(white);
  return png ? std::move(*png) : std::string();
}

}  // namespace varlo::office

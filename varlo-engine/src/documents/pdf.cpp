#include "documents/pdf.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "base/gbk.h"
#include "documents/pdf_detail.h"
#include "base/pdftext.h"
#include "base/utf8.h"
#include "varlo_pdf_gap.h"

namespace varlo::pdf {

Error Error::scan() { return Error{true, std::string(kScannedMessage)}; }
Error Error::other(std::string message) { return Error{false, std::move(message)}; }
std::string Error::debug() const { return scanned ? "Scanned" : message; }

namespace {

constexpr std::string_view kEncryptedMessage =
    "这个 PDF 加了密：可能设有打开密码，或用了暂不支持的加密方式。请在 PDF 阅读器里取消密码，"
    "或「打印为 PDF」后再试";
constexpr std::string_view kPasswordMessage =
    "这个 PDF 加了密：可能设有打开密码，或用了暂不支持的 AES-256 加密。请在 PDF 阅读器里取消"
    "密码，或「打印为 PDF」后再试";
constexpr std::string_view kDamagedMessage =
    "PDF 文件结构损坏，请用 PDF 阅读器「另存为」或「打印为 PDF」后再试";
constexpr std::string_view kExtractPrefix = "PDF 文字读取失败：";
constexpr std::string_view kFontsMessage =
    "PDF 里的字体无法解析，请用 PDF 阅读器「打印为 PDF」后再试";

// The reader is told the empty password up front, so a refused password surfaces as a load
// failure with the password code; that is the "encrypted and the empty password is refused"
// case. Other load failures are told apart by their description.
std::expected<std::unique_ptr<QPDF>, Error> load(std::string_view bytes) {
  auto doc = std::make_unique<QPDF>();
  doc->setSuppressWarnings(true);
  try {
    doc->processMemoryFile("document.pdf", bytes.data(), bytes.size(), "");
    return doc;
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return std::unexpected(Error::other(std::string(kPasswordMessage)));
    const std::string what = e.what();
    if (what.find("ncrypt") != std::string::npos || what.find("assword") != std::string::npos) {
      return std::unexpected(Error::other(std::string(kEncryptedMessage)));
    }
  } catch (const std::exception& e) {
    const std::string what = e.what();
    if (what.find("ncrypt") != std::string::npos || what.find("assword") != std::string::npos) {
      return std::unexpected(Error::other(std::string(kEncryptedMessage)));
    }
  }
  return std::unexpected(Error::other(std::string(kDamagedMessage)));
}

std::size_t page_count(QPDF& doc) {
  try {
    return doc.getAllPages().size();
  } catch (const std::exception&) {
    return 0;
  }
}

// The extractor reports problems through one process-wide hook; each thread keeps the last
// message it produced so that a failed load can say why.
thread_local std::string last_extractor_error;

void install_extractor_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& msg, void*) { last_extractor_error = msg; }, nullptr);
  });
}

// The document as the extractor should see it: our font fixes included, no encryption left.
std::string plain_copy(QPDF& doc) {
  QPDFWriter writer(doc);
  writer.setOutputMemory();
  writer.setPreserveEncryption(false);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(false);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

struct Extracted {
  std::string text;
  std::optional<std::string> error;  // the extractor's ordinary failure, described
};

// The text of a page: its glyphs in the extractor's reading order with the separators the page
// shows between them (varlo_pdf_gap.h), the same rule as the rendering layer's; a line feed
// ends the page. The extractor's own blanks come from word breaks it makes at every font change
// and would split "沪0105民初" into "沪 0105 民初".
std::string page_text(const poppler::page& page) {
  std::string out;
  std::optional<VarloGlyph> prev;
  for (const poppler::text_box& word : page.text_list()) {
    const poppler::byte_array utf8 = word.text().to_utf8();
    const std::vector<char32_t> chars =
        utf8::decode(utf8::repair(std::string_view(utf8.data(), utf8.size())));
    const poppler::rectf whole = word.bbox();
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (utf8::is_space(chars[i])) continue;
      poppler::rectf r = word.char_bbox(i);
      // Glyphs and code points can differ in number in complex scripts; the word's box stands in.
      if (r.width() <= 0 && r.height() <= 0) r = whole;
      const VarloGlyph g{static_cast<std::uint32_t>(chars[i]), r.left(), r.top(), r.right(),
                         r.bottom()};
      if (prev)
        if (const char sep = varlo_pdf_separator(&*prev, &g)) out.push_back(sep);
      utf8::append(out, chars[i]);
      prev = g;
    }
  }
  if (!out.empty()) out.push_back('\n');
  return out;
}

// Plain text of every page, page after page, one line per visual line. Exceptions escaping
// from here are the extractor's abnormal abort.
Extracted extract_text(QPDF& doc) {
  install_extractor_hook();
  const std::string copy = plain_copy(doc);
  last_extractor_error.clear();
  std::unique_ptr<poppler::document> pd(
      poppler::document::load_from_raw_data(copy.data(), static_cast<int>(copy.size())));
  if (!pd) {
    return {{}, last_extractor_error.empty() ? std::string("文档无法解析") : last_extractor_error};
  }
  // Asking for the pages of a locked document crashes the extractor.
  if (pd->is_locked()) return {{}, std::string("文档已加密")};
  Extracted out;
  const int pages = pd->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(pd->create_page(i));
    if (!page) continue;
    out.text += page_text(*page);
  }
  out.text = utf8::repair(out.text);
  return out;
}

bool any_page_has_image(QPDF& doc) {
  std::vector<QPDFObjectHandle> pages;
  try {
    pages = doc.getAllPages();
  } catch (const std::exception&) {
    return false;
  }
  for (const QPDFObjectHandle& page : pages) {
    try {
      if (!detail::list_images(page).empty()) return true;
    } catch (const std::exception&) {
      // A listing error counts as no images.
    }
  }
  return false;
}

}  // namespace

std::expected<std::string, Error> read_pdf(std::string_view bytes) {
  auto loaded = load(bytes);
  if (!loaded) return std::unexpected(loaded.error());
  QPDF& doc = **loaded;
  try {
    detail::fix_gb_fonts(doc);
  } catch (const std::exception&) {
    // Unfixed fonts only cost the extractor some text; the text test decides what that means.
  }
  const std::size_t pages = page_count(doc);
  if (pages > kMaxPages) return std::unexpected(Error::other(too_many_pages(pages)));
  Extracted extracted;
  try {
    extracted = extract_text(doc);
  } catch (...) {
    if (any_page_has_image(doc)) return std::unexpected(Error::scan());
    return std::unexpected(Error::other(std::string(kFontsMessage)));
  }
  if (extracted.error) {
    return std::unexpected(Error::other(std::string(kExtractPrefix) + *extracted.error));
  }
  std::string text = pdftext::reflow(extracted.text);
  if (!detail::has_text_layer(text, pages)) return std::unexpected(Error::scan());
  return text;
}

namespace detail {

bool has_text_layer(std::string_view text, std::size_t pages) {
  std::size_t counted = 0;
  for (const char32_t c : utf8::decode(text)) {
    if (utf8::is_han(c) || utf8::is_ascii_alnum(c)) ++counted;
  }
  return counted >= 200 || counted >= 20 * std::max<std::size_t>(pages, 1);
}

// ---- GB fonts ------------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 10> kGbEncodings{
    "/GB-EUC-H",  "/GB-EUC-V",  "/GBpc-EUC-H", "/GBpc-EUC-V", "/GBK-EUC-H",
    "/GBK-EUC-V", "/GBKp-EUC-H", "/GBKp-EUC-V", "/GBK2K-H",    "/GBK2K-V",
};

bool is_gb_font(QPDFObjectHandle obj) {
  if (!obj.isDictionary() || !obj.getKey("/Subtype").isNameAndEquals("/Type0")) return false;
  QPDFObjectHandle enc = obj.getKey("/Encoding");
  if (!enc.isName()) return false;
  const std::string name = enc.getName();
  return std::find(kGbEncodings.begin(), kGbEncodings.end(), name) != kGbEncodings.end();
}

struct Pair {
  std::uint16_t code;
  std::uint16_t unicode;
};

std::vector<Pair> to_unicode_table() {
  std::vector<Pair> table;
  table.reserve(95 + 126 * 190);
  for (std::uint16_t c = 0x20; c <= 0x7E; ++c) table.push_back({c, c});
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const auto u = gbk::decode_pair(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
      if (u && *u < 0x10000) {
        table.push_back({static_cast<std::uint16_t>(lead << 8 | trail), static_cast<std::uint16_t>(*u)});
      }
    }
  }
  return table;
}

struct ToUnicode {
  std::string text;
  std::size_t pairs = 0;
};

const ToUnicode& to_unicode() {
  static const ToUnicode map = [] {
    const std::vector<Pair> table = to_unicode_table();
    ToUnicode m;
    m.pairs = table.size();
    m.text.reserve(table.size() * 16 + 4096);
    m.text +=
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    char line[32];
    for (std::size_t i = 0; i < table.size(); i += 100) {
      const std::size_t n = std::min<std::size_t>(100, table.size() - i);
      m.text += std::to_string(n) + " beginbfchar\n";
      for (std::size_t k = i; k < i + n; ++k) {
        const Pair p = table[k];
        if (p.code < 0x100) {
          std::snprintf(line, sizeof line, "<%02X> <%04X>\n", p.code, p.unicode);
        } else {
          std::snprintf(line, sizeof line, "<%04X> <%04X>\n", p.code, p.unicode);
        }
        m.text += line;
      }
      m.text += "endbfchar\n";
    }
    m.text += "endcmap\nend\nend\n";
    return m;
  }();
  return map;
}

// Fixed widths for the descendant font: 500 for the 95 ASCII codes from 32, 1000 otherwise.
void set_widths(QPDFObjectHandle font) {
  QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
  if (!descendants.isArray() || descendants.getArrayNItems() < 1) return;
  QPDFObjectHandle first = descendants.getArrayItem(0);
  if (!first.isIndirect() || !first.isDictionary()) return;
  QPDFObjectHandle widths = QPDFObjectHandle::newArray();
  for (int i = 0; i < 95; ++i) widths.appendItem(QPDFObjectHandle::newInteger(500));
  QPDFObjectHandle w = QPDFObjectHandle::newArray();
  w.appendItem(QPDFObjectHandle::newInteger(32));
  w.appendItem(widths);
  first.replaceKey("/W", w);
  first.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
}

}  // namespace

std::string_view code_space_map() {
  return "/CIDInit /ProcSet findresource begin\n"
         "12 dict begin\n"
         "begincmap\n"
         "/CMapName /VarloGBK def\n"
         "2 begincodespacerange\n"
         "<0000> <0080>\n"
         "<00008140> <0000FEFE>\n"
         "endcodespacerange\n"
         "1 begincidrange\n"
         "<00> <80> 0\n"
         "endcidrange\n"
         "1 begincidrange\n"
         "<8140> <FEFE> 0\n"
         "endcidrange\n"
         "endcmap\n"
         "end\n"
         "end\n";
}

const std::string& to_unicode_map() { return to_unicode().text; }
std::size_t to_unicode_pairs() { return to_unicode().pairs; }

std::size_t fix_gb_fonts(QPDF& doc) {
  struct Font {
    QPDFObjectHandle obj;
    bool has_to_unicode;
  };
  std::vector<Font> fonts;
  std::vector<QPDFObjectHandle> objects;
  try {
    objects = doc.getAllObjects();
  } catch (const std::exception&) {
    return 0;
  }
  for (QPDFObjectHandle& obj : objects) {
    try {
      if (is_gb_font(obj)) fonts.push_back({obj, obj.hasKey("/ToUnicode")});
    } catch (const std::exception&) {
      // An object that cannot be read is no font of ours.
    }
  }
  if (fonts.empty()) return 0;

  QPDFObjectHandle cmap = doc.newStream(std::string(code_space_map()));
  cmap.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/CMap"));
  cmap.getDict().replaceKey("/CMapName", QPDFObjectHandle::newName("/VarloGBK"));
  std::optional<QPDFObjectHandle> to_unicode_stream;  // built at most once per document
  for (Font& font : fonts) {
    if (!font.has_to_unicode && !to_unicode_stream) {
      to_unicode_stream = doc.newStream(to_unicode_map());
    }
    try {
      set_widths(font.obj);
    } catch (const std::exception&) {
      // Widths are a help for the extractor, not a requirement.
    }
    font.obj.replaceKey("/Encoding", cmap);
    if (!font.has_to_unicode) font.obj.replaceKey("/ToUnicode", *to_unicode_stream);
  }
  return fonts.size();
}

}  // namespace detail
}  // namespace varlo::pdf

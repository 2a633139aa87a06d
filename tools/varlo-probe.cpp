// varlo-probe — a developer's command-line window onto the engine (not a product feature).
//
//   varlo-probe detect [--layout] [--dict FILE] [--rules FILE] [--whitelist FILE]
//                      [--disabled K1,K2] [--jsonl]
//       Reads UTF-8 text on standard input and prints one JSON array of
//       {"start","end","kind","source","text"} (character offsets). --layout detects the text as
//       extracted document text (no joining of hard-wrapped lines). --dict takes a dictionary
//       file (word, then optionally a tab or comma and a Chinese kind label), --rules a JSON
//       array of {"pattern","kind"}, --whitelist one word per line, --disabled kind names that
//       replace the default disabled list. With --jsonl, every input line is {"id":…,"text":…}
//       and every output line {"id":…,"spans":[…]}, one engine for the whole run.
//   varlo-probe mask [--style Placeholder|Partial|Stars] [--layout] [--mapping FILE] [--jsonl]
//       Reads text on standard input, detects with the default engine, masks it with one mapping
//       table and prints {"masked":…,"mapping":{"entries":…,"custom":…,"style":…}}. --mapping
//       loads a table first (a missing file starts an empty one) and writes the updated table
//       back. With --jsonl, every input line is {"id":…,"text":…} and every output line
//       {"id":…,"masked":…}, one table for the whole run.
//   varlo-probe restore --mapping FILE  reads masked text on standard input and prints it restored
//   varlo-probe open FILE               prints {"kind":…,"text":…,"converted_from":…} of a document;
//                                       PDFs and images are recognised with the OCR models
//                                       (VARLO_OCR_MODELS, default the development folder)
//   varlo-probe redact IN OUT           opens IN (a PDF, scan or image), detects, and writes the
//                                       blacked-out copy OUT; prints {"findings":N,"extension":…}
//   varlo-probe pdf FILE                reads a PDF with the object reader alone (no PDF layer) and
//                                       prints {"text":…}, or {"error":"Scanned","page_images":
//                                       [[width,height],…]} for a scan, or the reader's message
//   varlo-probe mask-file IN OUT [--style S] [--mapping FILE]
//       Opens IN, detects with the default engine, masks every finding into the copy OUT and
//       prints {"count": N}; --mapping loads the table first (if present) and writes it back.
//   varlo-probe restore-file IN OUT --mapping FILE   writes the restored copy, prints {"count": N}
//   varlo-probe check-rule PATTERN      prints "ok" or the rule's message
//   varlo-probe test-rule PATTERN       reads a sample on standard input, prints the JSON list
//                                       of what the pattern finds there
//
// Every command that detects (detect, mask, mask-file, redact) runs with the entity model, as the
// application does: from --model DIR, else VARLO_NER_MODELS, else the shipped varlo-engine/models/ner;
// --no-model detects with the rules alone. As in the application, the model's uncertain findings
// (source Unsure) are listed by detect but not masked or blacked out.
#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <filesystem>
#include <future>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "detection/engine.h"
#include "base/files.h"
#include "base/json_util.h"
#include "base/utf8.h"
#include "core/mapping.h"
#include "core/mask.h"
#include "models/ner_model.h"
#include "models/ocr_model.h"
#include "documents/office.h"
#include "documents/pdf.h"
#include "core/user_rules.h"

namespace {

using nlohmann::ordered_json;
using varlo::Kind;

constexpr auto kReplaceInvalid = nlohmann::json::error_handler_t::replace;

int usage() {
  std::cerr << "usage: varlo-probe detect [--layout] [--dict FILE] [--rules FILE] "
               "[--whitelist FILE] [--disabled K1,K2] [--jsonl]\n"
               "       varlo-probe mask [--style Placeholder|Partial|Stars] [--layout] "
               "[--mapping FILE] [--jsonl]\n"
               "       varlo-probe restore --mapping FILE\n"
               "       varlo-probe open FILE\n"
               "       varlo-probe redact IN OUT\n"
               "       varlo-probe pdf FILE\n"
               "       varlo-probe mask-file IN OUT [--style S] [--mapping FILE]\n"
               "       varlo-probe restore-file IN OUT --mapping FILE\n"
               "       varlo-probe check-rule PATTERN\n"
               "       varlo-probe test-rule PATTERN < sample\n"
               "       detect, mask, mask-file and redact also take --model DIR or --no-model\n";
  return 2;
}

// The uncertainty threshold the application gives its engine.
constexpr float kUnsureThreshold = 0.1f;

// Takes --model DIR and --no-model out of `args`. The answer is the model folder, empty for
// --no-model; none when the options are malformed.
std::optional<std::string> take_model_option(std::vector<std::string>& args) {
  const char* env = std::getenv("VARLO_NER_MODELS");
  std::string folder = env && *env ? env : VARLO_NER_MODEL_DEFAULT;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-model") {
      folder.clear();
    } else if (args[i] == "--model") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
      folder = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  args = std::move(rest);
  return folder;
}

std::string model_error(const std::string& cause) { return cause + "（--no-model 只用规则识别）"; }

// An engine with the entity model of `folder` (none when it is empty), set up as the application
// sets its own; a model that cannot be loaded is an error, not a silent fallback to the rules.
std::expected<varlo::Engine, std::string> make_engine(const std::string& folder) {
  varlo::Engine engine;
  engine.unsure_threshold = kUnsureThreshold;
  if (folder.empty()) return engine;
  auto model = varlo::NerModel::load(folder, /*quantized=*/true);
  if (!model) return std::unexpected(model_error(model.error()));
  engine.ner = std::move(*model);
  return engine;
}

// The entity model of a folder, opened on a thread of its own from the moment it is made, as
// the application opens its model beside its window. Opening takes about as long as reading a
// megabyte of input and the recognisers' first pass over it, which go on meanwhile; the first
// call that needs the model waits for it. A model that cannot be opened fails that call, and
// `opened` reports it, with the message make_engine gives.
// Thread safety: as any Ner, one call at a time.
class OpeningNer final : public varlo::Ner {
 public:
  explicit OpeningNer(const std::string& folder)
      : opening_(std::async(std::launch::async, [folder] {
          return varlo::NerModel::load(folder, /*quantized=*/true);
        })) {}

  // The model once it is open, or why it could not be opened.
  std::expected<varlo::Ner*, std::string> opened() {
    if (opening_.valid()) {
      auto model = opening_.get();
      if (model)
        model_ = std::move(*model);
      else
        error_ = model_error(model.error());
    }
    if (!model_) return std::unexpected(error_);
    model_->stop = stop;
    return model_.get();
  }

  std::expected<varlo::NerFindings, std::string> detect(const varlo::CharText& text,
                                                        std::optional<float> unsure_threshold) override {
    auto model = opened();
    if (!model) return std::unexpected(model.error());
    return (*model)->detect(text, unsure_threshold);
  }

  std::expected<std::vector<varlo::NerFindings>, std::string> detect_all(
      std::span<const varlo::CharText* const> texts, std::optional<float> unsure_threshold) override {
    auto model = opened();
    if (!model) return std::unexpected(model.error());
    return (*model)->detect_all(texts, unsure_threshold);
  }

 private:
  std::future<std::expected<std::unique_ptr<varlo::NerModel>, std::string>> opening_;
  std::unique_ptr<varlo::NerModel> model_;
  std::string error_;
};

// What the application masks when strict mode is off: every finding but the uncertain ones.
std::vector<varlo::Span> without_unsure(std::vector<varlo::Span> spans) {
  std::erase_if(spans, [](const varlo::Span& s) { return s.source == varlo::Source::Unsure; });
  return spans;
}

// Ordinary files only, so a FIFO or a device given as an input never blocks the run.
bool read_file(const std::string& path, std::string& out) {
  auto bytes = varlo::files::read_regular(path, 256ull << 20);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

std::string read_stdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

// Lines of standard input read in blocks of a megabyte or more: a line of a whole document
// then costs a few reads, where the stream's small buffer took hundreds, and no growing copy.
// Standard input is read here alone, never also through std::cin.
class StdinLines {
 public:
  // The next line without its line feed (the last one may lack it), valid until the next call;
  // none at the end of the input. A read error ends the input there.
  std::optional<std::string_view> next() {
    for (;;) {
      const std::size_t nl = buf_.find('\n', scan_);
      if (nl != std::string::npos) {
        const std::string_view line(buf_.data() + begin_, nl - begin_);
        begin_ = scan_ = nl + 1;
        return line;
      }
      if (eof_) {
        if (begin_ >= buf_.size()) return std::nullopt;
        const std::string_view line(buf_.data() + begin_, buf_.size() - begin_);
        begin_ = scan_ = buf_.size();
        return line;
      }
      buf_.erase(0, begin_);
      begin_ = 0;
      scan_ = buf_.size();
      const std::size_t have = buf_.size();
      const std::size_t want = std::max<std::size_t>(have, 1 << 20);
      buf_.resize(have + want);
      ssize_t n;
      do n = ::read(STDIN_FILENO, buf_.data() + have, want);
      while (n < 0 && errno == EINTR);
      buf_.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n <= 0) eof_ = true;
    }
  }

 private:
  std::string buf_;
  std::size_t begin_ = 0;  // start of the next line
  std::size_t scan_ = 0;   // no line feed before this in the unread part
  bool eof_ = false;
};

// A kind by variant name or by Chinese label.
std::optional<Kind> parse_kind(std::string_view s) {
  if (auto k = varlo::kind_from_name(s)) return k;
  return varlo::kind_from_label(s);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A JSON string as the JSON library writes one (no \u escapes beyond control characters);
// `s` is valid UTF-8.
void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  // Runs that need no escape are copied whole: a finding's text rarely needs any.
  const auto plain = [](char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; };
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i;
    while (j < s.size() && plain(s[j])) ++j;
    out.append(s.substr(i, j - i));
    if (j == s.size()) break;
    const char c = s[j];
    i = j + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {  // the other control characters
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
      }
    }
  }
  out += '"';
}

void append_number(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// The spans as a JSON array of {"start","end","kind","source","text"} (character offsets),
// written directly: for a long text an array of JSON objects cost more than the detection.
std::string spans_json_text(const std::vector<varlo::Span>& spans, std::string_view text) {
  // Byte offsets by walking the text along the spans, which come sorted by start; a text that
  // was repaired (its offsets count the repaired characters) or an unsorted list takes the map.
  const bool sorted = std::is_sorted(spans.begin(), spans.end(), [](const varlo::Span& a, const varlo::Span& b) {
    return a.start < b.start;
  });
  std::optional<varlo::CharText> ct;
  if (!sorted || !varlo::utf8::valid(text)) ct.emplace(text);
  std::size_t at_char = 0, at_byte = 0;  // the walk's position
  const auto advance = [&text](std::size_t byte, std::uint64_t chars) {
    for (; chars > 0 && byte < text.size(); --chars)
      byte += varlo::utf8::seq_len(static_cast<unsigned char>(text[byte]));
    return std::min(byte, text.size());
  };
  std::string out = "[";
  out.reserve(spans.size() * 96);
  for (const varlo::Span& s : spans) {
    if (out.size() > 1) out += ',';
    out += "{\"start\":";
    append_number(out, s.start);
    out += ",\"end\":";
    append_number(out, s.end);
    out += ",\"kind\":";
    append_json_string(out, varlo::name(s.kind));
    out += ",\"source\":";
    append_json_string(out, varlo::name(s.source));
    out += ",\"text\":";
    std::size_t from, to;
    if (ct) {
      from = ct->byte_of(s.start);
      to = ct->byte_of(s.end);
    } else {
      at_byte = advance(at_byte, s.start - at_char);
      at_char = s.start;
      from = at_byte;
      to = advance(from, s.end - s.start);
    }
    append_json_string(out, (ct ? ct->text : text).substr(from, to - from));
    out += '}';
  }
  out += ']';
  return out;
}

// One input line of `detect --jsonl` in its usual form: {"id": …, "text": "…"} in either order,
// the id null, an integer without sign, fraction or exponent, or a string of printable ASCII
// without escapes, and no other member. Such a line is read here, as the JSON library would
// read it; every other line (and every line the library would refuse) answers none and goes to
// the library. On a long text the library's reader took as long as the detection's longest
// stage.
struct Record {
  std::string id_json;  // the id as JSON text, as the library would write it
  std::string text;
};

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<std::uint32_t> hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return v;
}

// The JSON string starting at s[p] (its opening quote); `p` ends after the closing one.
bool read_json_string(std::string_view s, std::size_t& p, std::string& out) {
  if (p >= s.size() || s[p] != '"') return false;
  ++p;
  // At most the rest of the line: the text of a long line is copied once, not grown.
  out.reserve(out.size() + (s.size() - p));
  for (;;) {
    // Plain bytes up to the next quote, escape or control character in one piece.
    std::size_t q = p;
    while (q < s.size() && s[q] != '"' && s[q] != '\\' && static_cast<unsigned char>(s[q]) >= 0x20) ++q;
    out.append(s.substr(p, q - p));
    p = q;
    if (p >= s.size() || static_cast<unsigned char>(s[p]) < 0x20) return false;
    if (s[p] == '"') {
      ++p;
      return varlo::utf8::valid(out);
    }
    if (p + 1 >= s.size()) return false;
    const char e = s[p + 1];
    p += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto cp = hex4(s, p);
        if (!cp) return false;
        p += 4;
        if (*cp >= 0xDC00 && *cp <= 0xDFFF) return false;
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
          if (p + 2 > s.size() || s[p] != '\\' || s[p + 1] != 'u') return false;
          auto low = hex4(s, p + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
          p += 6;
          *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        varlo::utf8::append(out, static_cast<char32_t>(*cp));
        break;
      }
      default: return false;
    }
  }
}

std::optional<std::string> read_plain_id(std::string_view s, std::size_t& p) {
  if (s.substr(p).starts_with("null")) {
    p += 4;
    return "null";
  }
  const std::size_t from = p;
  if (p < s.size() && s[p] == '"') {
    ++p;
    while (p < s.size() && s[p] != '"' && s[p] != '\\' && s[p] >= 0x20 && s[p] < 0x7F) ++p;
    if (p >= s.size() || s[p] != '"') return std::nullopt;
    ++p;
    return std::string(s.substr(from, p - from));
  }
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
  const std::size_t digits = p - from;
  // Up to 18 digits always fit the library's integers; a leading zero, fraction or exponent
  // is left to it.
  if (digits == 0 || digits > 18 || (digits > 1 && s[from] == '0')) return std::nullopt;
  if (p < s.size() && (s[p] == '.' || s[p] == 'e' || s[p] == 'E')) return std::nullopt;
  return std::string(s.substr(from, digits));
}

std::optional<Record> read_record(std::string_view s) {
  std::size_t p = 0;
  const auto skip = [&] {
    while (p < s.size() && json_space(s[p])) ++p;
  };
  skip();
  if (p >= s.size() || s[p++] != '{') return std::nullopt;
  Record r;
  bool have_id = false, have_text = false;
  for (;;) {
    skip();
    std::string key;
    if (!read_json_string(s, p, key)) return std::nullopt;
    skip();
    if (p >= s.size() || s[p++] != ':') return std::nullopt;
    skip();
    if (key == "text" && !have_text) {
      if (!read_json_string(s, p, r.text)) return std::nullopt;
      have_text = true;
    } else if (key == "id" && !have_id) {
      auto id = read_plain_id(s, p);
      if (!id) return std::nullopt;
      r.id_json = std::move(*id);
      have_id = true;
    } else {
      return std::nullopt;
    }
    skip();
    if (p < s.size() && s[p] == ',') {
      ++p;
      continue;
    }
    if (p >= s.size() || s[p++] != '}') return std::nullopt;
    break;
  }
  skip();
  if (p != s.size() || !have_text) return std::nullopt;
  if (!have_id) r.id_json = "null";
  return r;
}

struct DetectOptions {
  bool layout = false;
  bool jsonl = false;
};

// Applies --dict, --rules, --whitelist and --disabled; answers false after printing an error.
bool configure(varlo::Engine& engine, const std::vector<std::string>& args, DetectOptions& opts) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v, content;
    if (a == "--layout") {
      opts.layout = true;
    } else if (a == "--jsonl") {
      opts.jsonl = true;
    } else if (a == "--dict") {
      if (!value(v) || !read_file(v, content)) return std::cerr << "cannot read dictionary\n", false;
      engine.dict = varlo::dict_from_text(content);
    } else if (a == "--whitelist") {
      if (!value(v) || !read_file(v, content)) return std::cerr << "cannot read whitelist\n", false;
      const auto lines = split_lines(content);
      engine.set_whitelist(lines);
    } else if (a == "--rules") {
      if (!value(v) || !read_file(v, content)) return std::cerr << "cannot read rules\n", false;
      auto j = varlo::json_parse_strict(content);
      if (!j || !j->is_array()) return std::cerr << "rules must be a JSON array\n", false;
      std::vector<std::pair<std::string, Kind>> rules;
      for (const auto& r : *j) {
        if (!r.is_object() || !r.contains("pattern") || !r["pattern"].is_string())
          return std::cerr << "each rule needs a \"pattern\" text\n", false;
        std::optional<Kind> kind = Kind::Custom;
        if (r.contains("kind")) {
          if (!r["kind"].is_string() || !(kind = parse_kind(r["kind"].get<std::string>())))
            return std::cerr << "unknown kind in rule: " << r["kind"].dump() << "\n", false;
        }
        rules.emplace_back(r["pattern"].get<std::string>(), *kind);
      }
      for (const auto& [index, message] : engine.set_custom_rules(rules))
        std::cerr << "rule " << index << ": " << message << "\n";
    } else if (a == "--disabled") {
      if (!value(v)) return usage(), false;
      engine.disabled.clear();
      std::istringstream in(v);
      for (std::string k; std::getline(in, k, ',');) {
        if (k.empty()) continue;
        auto kind = parse_kind(k);
        if (!kind) return std::cerr << "unknown kind: " << k << "\n", false;
        engine.disabled.push_back(*kind);
      }
    } else {
      return usage(), false;
    }
  }
  return true;
}

// Ends the process once its answer is written, without taking apart the engine, the model
// runtime and the heap piece by piece: the system takes the whole process back at once, some
// ten milliseconds sooner after a detection with the model. Builds with the address sanitizer
// end normally, so that its leak check still runs.
[[noreturn]] void end_now(int status) {
  std::cout.flush();
  std::cerr.flush();
#if defined(__SANITIZE_ADDRESS__)
  std::exit(status);
#else
  std::_Exit(status);
#endif
}

int detect(std::vector<std::string> args) {
  const auto model = take_model_option(args);
  if (!model) return usage();
  varlo::Engine engine;
  engine.unsure_threshold = kUnsureThreshold;
  if (!model->empty()) engine.ner = std::make_unique<OpeningNer>(*model);
  DetectOptions opts;
  if (!configure(engine, args, opts)) return 2;
  if (!opts.jsonl) {
    const std::string text = read_stdin();
    auto spans = engine.detect_with(text, !opts.layout);
    if (!spans) return std::cerr << spans.error() << "\n", 1;
    std::cout << spans_json_text(*spans, text) << "\n";
    end_now(0);
  }
  int status = 0;
  StdinLines lines;
  while (const std::optional<std::string_view> read = lines.next()) {
    const std::string_view line = *read;
    if (line.empty()) continue;
    std::optional<Record> record = read_record(line);
    if (!record) {
      auto j = varlo::json_parse_strict(line);
      if (!j || !j->is_object() || !j->contains("text") || !(*j)["text"].is_string()) {
        std::cerr << "skipping a line that is not {\"id\":…,\"text\":…}\n";
        status = 1;
        continue;
      }
      const nlohmann::json id = j->contains("id") ? (*j)["id"] : nullptr;
      record = Record{id.dump(-1, ' ', false, kReplaceInvalid), (*j)["text"].get<std::string>()};
    }
    const std::string& text = record->text;
    auto spans = engine.detect_with(text, !opts.layout);
    if (!spans) return std::cerr << spans.error() << "\n", 1;
    std::cout << "{\"id\":" << record->id_json << ",\"spans\":" << spans_json_text(*spans, text)
              << "}\n";
  }
  // A model that could not be opened is an error even when no line needed it.
  if (auto* opening = dynamic_cast<OpeningNer*>(engine.ner.get()))
    if (auto opened = opening->opened(); !opened) return std::cerr << opened.error() << "\n", 1;
  end_now(status);
}

// A mapping file read the way the application imports one: merged into a new table, whose
// style then follows the file.
std::expected<varlo::Mapping, std::string> load_mapping(const std::string& path) {
  std::string content;
  if (!read_file(path, content)) return std::unexpected("cannot read mapping file " + path);
  auto read = varlo::Mapping::from_json_text(content);
  if (!read) return std::unexpected("mapping file " + path + ": " + read.error());
  varlo::Mapping table;
  table.merge(*read);
  table.style = read->style;
  return table;
}

std::string mapping_text(const varlo::Mapping& table) {
  return table.to_json().dump(2, ' ', false, kReplaceInvalid) + "\n";
}

// Through an exclusive temporary file and a rename: an interrupted run never leaves half a file
// and a link planted beside the target is never written through.
bool save_mapping(const std::string& path, const varlo::Mapping& table) {
  return varlo::files::write_atomic(path, mapping_text(table)).has_value();
}

// The table a masking command starts from: the mapping file when it exists, else a new table;
// a requested style that differs from the table's is applied with a rebuild.
std::expected<varlo::Mapping, std::string> starting_table(const std::string& mapping_path,
                                                          std::optional<varlo::Style> style) {
  varlo::Mapping table;
  if (!mapping_path.empty() && std::filesystem::exists(mapping_path)) {
    auto loaded = load_mapping(mapping_path);
    if (!loaded) return std::unexpected(loaded.error());
    table = std::move(*loaded);
  }
  if (style && *style != table.style) {
    table.style = *style;
    table.rebuild();
  }
  return table;
}

int mask(std::vector<std::string> args) {
  const auto model = take_model_option(args);
  if (!model) return usage();
  std::optional<varlo::Style> style;
  std::string mapping_path;
  bool layout = false, jsonl = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--layout") {
      layout = true;
    } else if (args[i] == "--jsonl") {
      jsonl = true;
    } else if (args[i] == "--style" && i + 1 < args.size()) {
      if (!(style = varlo::style_from_name(args[++i])))
        return std::cerr << "unknown style: " << args[i] << "\n", 2;
    } else if (args[i] == "--mapping" && i + 1 < args.size()) {
      mapping_path = args[++i];
    } else {
      return usage();
    }
  }
  auto loaded = starting_table(mapping_path, style);
  if (!loaded) return std::cerr << loaded.error() << "\n", 1;
  varlo::Mapping table = std::move(*loaded);

  auto made = make_engine(*model);
  if (!made) return std::cerr << made.error() << "\n", 1;
  varlo::Engine& engine = *made;
  int status = 0;
  auto mask_one = [&](const std::string& text) -> std::optional<std::string> {
    auto spans = engine.detect_with(text, !layout);
    if (!spans) return std::cerr << spans.error() << "\n", std::nullopt;
    return varlo::mask::mask(text, without_unsure(std::move(*spans)), table);
  };
  if (!jsonl) {
    auto masked = mask_one(read_stdin());
    if (!masked) return 1;
    ordered_json out;
    out["masked"] = *masked;
    out["mapping"] = table.to_json();
    std::cout << out.dump(-1, ' ', false, kReplaceInvalid) << "\n";
  } else {
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      auto j = varlo::json_parse_strict(line);
      if (!j || !j->is_object() || !j->contains("text") || !(*j)["text"].is_string()) {
        std::cerr << "skipping a line that is not {\"id\":…,\"text\":…}\n";
        status = 1;
        continue;
      }
      auto masked = mask_one((*j)["text"].get<std::string>());
      if (!masked) return 1;
      ordered_json out;
      out["id"] = j->contains("id") ? (*j)["id"] : nullptr;
      out["masked"] = *masked;
      std::cout << out.dump(-1, ' ', false, kReplaceInvalid) << "\n";
    }
  }
  if (!mapping_path.empty() && !save_mapping(mapping_path, table))
    return std::cerr << "cannot write mapping file " << mapping_path << "\n", 1;
  return status;
}

int restore(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "--mapping") return usage();
  auto table = load_mapping(args[1]);
  if (!table) return std::cerr << table.error() << "\n", 1;
  std::cout << varlo::mask::restore(read_stdin(), *table);
  return 0;
}

// --- documents ------------------------------------------------------------------------------

// --- scans and images --------------------------------------------------------------------------

// The OCR models for PDFs and images (VARLO_OCR_MODELS, or the development folder); null for
// other files, or when the models cannot be loaded (the open then reports NeedsOcr).
const varlo::Ocr* ocr_for(const std::filesystem::path& path) {
  const auto kind = varlo::file_kind_of(path);
  if (!kind || (*kind != varlo::FileKind::Image && *kind != varlo::FileKind::Pdf)) return nullptr;
  static const std::unique_ptr<varlo::OcrModel> model = [] {
    const char* env = std::getenv("VARLO_OCR_MODELS");
    auto loaded = varlo::OcrModel::load(env && *env ? env : VARLO_OCR_MODELS_DEFAULT);
    if (!loaded) std::cerr << loaded.error() << "\n";
    return loaded ? std::move(*loaded) : nullptr;
  }();
  return model.get();
}

std::expected<varlo::OfficeDoc, varlo::DocError> open_doc(const std::string& path) {
  return varlo::OfficeDoc::open_full(path, ocr_for(path), [](std::size_t page, std::size_t pages) {
    std::cerr << "ocr-progress " << page << "/" << pages << "\n";
  });
}

// Detects, then writes the blacked-out copy of a PDF, scan or image.
int redact_file(std::vector<std::string> args) {
  const auto model = take_model_option(args);
  if (!model || args.size() != 2) return usage();
  auto made = make_engine(*model);
  if (!made) return std::cerr << made.error() << "\n", 1;
  auto doc = open_doc(args[0]);
  if (!doc) return std::cerr << doc.error().display() << "\n", 1;
  auto detected = made->detect_with(doc->text, false);
  if (!detected) return std::cerr << detected.error() << "\n", 1;
  const auto spans = without_unsure(std::move(*detected));
  auto copy = doc->write_redacted_with(spans, {}, [](std::size_t page, std::size_t pages) {
    std::cerr << "redact-progress " << page << "/" << pages << "\n";
  });
  if (!copy) return std::cerr << copy.error() << "\n", 1;
  if (auto saved = varlo::save_copy(args[0], args[1], copy->bytes); !saved)
    return std::cerr << saved.error() << "\n", 1;
  ordered_json out;
  out["findings"] = spans.size();
  out["extension"] = copy->extension;
  std::cout << out.dump() << "\n";
  return 0;
}

int open_file(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  auto doc = open_doc(args[0]);
  if (!doc) return std::cerr << doc.error().display() << "\n", 1;
  ordered_json out;
  out["kind"] = std::string(varlo::label(doc->kind));
  out["text"] = doc->text;
  out["converted_from"] = doc->converted_from ? ordered_json(*doc->converted_from) : ordered_json();
  std::cout << out.dump(-1, ' ', false, kReplaceInvalid) << "\n";
  return 0;
}

int read_pdf_file(const std::vector<std::string>& args) {
  std::string bytes;
  if (args.size() != 1) return usage();
  if (!read_file(args[0], bytes)) return std::cerr << "cannot read " << args[0] << "\n", 1;
  ordered_json out;
  auto text = varlo::pdf::read_pdf(bytes);
  if (text) {
    out["text"] = *text;
  } else if (!text.error().scanned) {
    return std::cerr << text.error().message << "\n", 1;
  } else {
    // One picture at a time: a scan of many pages must not be held decoded all at once.
    ordered_json sizes = ordered_json::array();
    auto pages = varlo::pdf::each_page_image(bytes, [&](const varlo::RgbImage& img) -> std::expected<void, std::string> {
      sizes.push_back({img.width, img.height});
      return {};
    });
    if (!pages) return std::cerr << pages.error() << "\n", 1;
    out["error"] = text.error().debug();
    out["page_images"] = std::move(sizes);
  }
  std::cout << out.dump(-1, ' ', false, kReplaceInvalid) << "\n";
  return 0;
}

int print_count(std::size_t count) {
  ordered_json out;
  out["count"] = count;
  std::cout << out.dump() << "\n";
  return 0;
}

int mask_file(std::vector<std::string> args) {
  const auto model = take_model_option(args);
  if (!model || args.size() < 2) return usage();
  std::optional<varlo::Style> style;
  std::string mapping_path;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--style" && i + 1 < args.size()) {
      if (!(style = varlo::style_from_name(args[++i])))
        return std::cerr << "unknown style: " << args[i] << "\n", 2;
    } else if (args[i] == "--mapping" && i + 1 < args.size()) {
      mapping_path = args[++i];
    } else {
      return usage();
    }
  }
  // Checked before the mapping file is read: a source given as the mapping is no table to load.
  if (!mapping_path.empty() && varlo::files::same_file(args[0], mapping_path))
    return std::cerr << "不能用映射表覆盖原文件\n", 1;
  auto loaded = starting_table(mapping_path, style);
  if (!loaded) return std::cerr << loaded.error() << "\n", 1;
  varlo::Mapping table = std::move(*loaded);
  auto made = make_engine(*model);
  if (!made) return std::cerr << made.error() << "\n", 1;
  auto doc = varlo::OfficeDoc::open(args[0]);
  if (!doc) return std::cerr << doc.error().display() << "\n", 1;
  auto spans = made->detect_with(doc->text, doc->kind == varlo::FileKind::Text);
  if (!spans) return std::cerr << spans.error() << "\n", 1;
  auto copy = doc->write_masked(without_unsure(std::move(*spans)), table);
  if (!copy) return std::cerr << copy.error().display() << "\n", 1;
  const auto saved =
      mapping_path.empty()
          ? varlo::save_copy(args[0], args[1], copy->bytes)
          : varlo::save_copy_with_mapping(args[0], args[1], copy->bytes, mapping_path,
                                          mapping_text(table));
  if (!saved) return std::cerr << saved.error() << "\n", 1;
  return print_count(copy->count);
}

int restore_file(const std::vector<std::string>& args) {
  if (args.size() != 4 || args[2] != "--mapping") return usage();
  auto table = load_mapping(args[3]);
  if (!table) return std::cerr << table.error() << "\n", 1;
  auto doc = varlo::OfficeDoc::open(args[0]);
  if (!doc) return std::cerr << doc.error().display() << "\n", 1;
  auto copy = doc->write_restored(*table);
  if (!copy) return std::cerr << copy.error().display() << "\n", 1;
  if (auto saved = varlo::save_copy(args[0], args[1], copy->bytes); !saved)
    return std::cerr << saved.error() << "\n", 1;
  return print_count(copy->count);
}

// `detect` and `mask` read one or a few large texts, detect in them and end. On the virtual
// machines they are measured on, the first touch of every 4 KB page costs several microseconds,
// and a megabyte of text touches some forty megabytes of fresh memory (characters, copies,
// candidate lists, maps): a third of a rules-only detection went to page faults. So the heap is
// one arena (the worker threads' allocations then land there too), grows in large steps, keeps
// what is freed for the next allocation instead of handing it back, and asks the kernel for huge
// pages. None of this changes what is computed; it only spares faults.
void prepare_heap() {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  constexpr std::size_t kStep = std::size_t{256} << 20;
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the allocator takes
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, static_cast<int>(kStep));
  const auto from = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Grows the heap by a step now (volatile: the compiler may drop an unused allocation).
  void* volatile grow = std::malloc(1 << 20);
  std::free(grow);
  const auto to = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t begin = (from + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = to & ~(kHugePage - 1);
  // Without huge pages (an older kernel, or turned off) the heap still grows in large steps.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

int main(int argc, char** argv) {
  // Standard input and output are only used through the streams: unsynchronised, they read and
  // write whole buffers instead of a character at a time.
  std::ios::sync_with_stdio(false);
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  // Only for the text commands: the document commands are measured for their peak memory, which
  // a heap that keeps everything would raise.
  if (cmd == "detect" || cmd == "mask") prepare_heap();
  if (cmd == "detect") return detect(args);
  if (cmd == "mask") return mask(args);
  if (cmd == "restore") return restore(args);
  if (cmd == "open") return open_file(args);
  if (cmd == "pdf") return read_pdf_file(args);
  if (cmd == "redact") return redact_file(args);
  if (cmd == "mask-file") return mask_file(args);
  if (cmd == "restore-file") return restore_file(args);
  if (cmd == "check-rule" && args.size() == 1) {
    auto re = varlo::check_pattern(args[0]);
    std::cout << (re ? std::string("ok") : re.error()) << "\n";
    return 0;
  }
  if (cmd == "test-rule" && args.size() == 1) {
    auto hits = varlo::test_pattern(args[0], read_stdin());
    if (!hits) return std::cout << hits.error() << "\n", 1;
    std::cout << nlohmann::json(*hits).dump(-1, ' ', false, kReplaceInvalid) << "\n";
    return 0;
  }
  return usage();
}

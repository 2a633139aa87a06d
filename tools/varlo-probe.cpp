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
//   varlo-probe check-rule PATTERN      prints "ok" or the rule's message
//   varlo-probe test-rule PATTERN       reads a sample on standard input, prints the JSON list
//                                       of what the pattern finds there
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "json_util.h"
#include "user_rules.h"

namespace {

using nlohmann::ordered_json;
using varlo::Kind;

constexpr auto kReplaceInvalid = nlohmann::json::error_handler_t::replace;

int usage() {
  std::cerr << "usage: varlo-probe detect [--layout] [--dict FILE] [--rules FILE] "
               "[--whitelist FILE] [--disabled K1,K2] [--jsonl]\n"
               "       varlo-probe check-rule PATTERN\n"
               "       varlo-probe test-rule PATTERN < sample\n";
  return 2;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

std::string read_stdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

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

ordered_json spans_json(const std::vector<varlo::Span>& spans, std::string_view text) {
  const varlo::CharText ct(text);
  ordered_json out = ordered_json::array();
  for (const varlo::Span& s : spans) {
    out.push_back({{"start", s.start},
                   {"end", s.end},
                   {"kind", varlo::name(s.kind)},
                   {"source", varlo::name(s.source)},
                   {"text", ct.slice(s.start, s.end)}});
  }
  return out;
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

int detect(const std::vector<std::string>& args) {
  varlo::Engine engine;
  DetectOptions opts;
  if (!configure(engine, args, opts)) return 2;
  if (!opts.jsonl) {
    const std::string text = read_stdin();
    auto spans = engine.detect_with(text, !opts.layout);
    if (!spans) return std::cerr << spans.error() << "\n", 1;
    std::cout << spans_json(*spans, text).dump(-1, ' ', false, kReplaceInvalid) << "\n";
    return 0;
  }
  int status = 0;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    auto j = varlo::json_parse_strict(line);
    if (!j || !j->is_object() || !j->contains("text") || !(*j)["text"].is_string()) {
      std::cerr << "skipping a line that is not {\"id\":…,\"text\":…}\n";
      status = 1;
      continue;
    }
    const std::string text = (*j)["text"].get<std::string>();
    auto spans = engine.detect_with(text, !opts.layout);
    if (!spans) return std::cerr << spans.error() << "\n", 1;
    ordered_json out;
    out["id"] = j->contains("id") ? (*j)["id"] : nullptr;
    out["spans"] = spans_json(*spans, text);
    std::cout << out.dump(-1, ' ', false, kReplaceInvalid) << "\n";
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "detect") return detect(args);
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

// PowerPoint 97-2003: a walk over every record of the document stream in file order. Text atoms
// land in the slide started last (by a slide record or by a slide entry of the slide list) or
// in the notes; masters and handouts are skipped. The persist directory is not used, so edits
// saved incrementally may show up twice; duplicates within a slide are dropped afterwards.
#include <algorithm>
#include <unordered_set>

#include "base/codepage.h"
#include "documents/legacy.h"
#include "documents/legacy_detail.h"
#include "documents/ole.h"
#include "base/utf8.h"

namespace varlo::legacy {
namespace {

using detail::u16;
using detail::u32;

enum : std::uint16_t {
  kSlide = 1006,
  kNotes = 1008,
  kSlidePersistAtom = 1011,
  kMainMaster = 1016,
  kTextChars = 4000,
  kTextBytes = 4008,
  kHandout = 4041,
  kSlideListWithText = 4080,
};

enum Mode : int { kTop = 0, kSlideList = 1, kInSlide = 2, kInNotes = 3, kIgnored = 4 };
constexpr int kMaxDepth = 64;

void add_text(std::string text, int mode, std::vector<Slide>& slides,
              std::vector<std::string>& notes) {
  std::ranges::replace(text, '\x0B', '\n');
  std::ranges::replace(text, '\r', '\n');
  if (mode == kInNotes) {
    notes.push_back(std::move(text));
  } else if (mode != kIgnored) {
    if (slides.empty()) slides.emplace_back();
    slides.back().push_back(std::move(text));
  }
}

bool skipped(std::string_view text) {
  return utf8::is_blank(text) || utf8::trim(text) == "*";
}

}  // namespace

void walk_ppt(std::string_view body, int mode, int depth, std::vector<Slide>& slides,
              std::vector<std::string>& notes) {
  if (depth > kMaxDepth) return;
  std::size_t pos = 0;
  while (body.size() - pos >= 8) {
    const std::uint16_t ver_inst = u16(body, pos);
    const std::uint16_t type = u16(body, pos + 2);
    const std::uint32_t len = u32(body, pos + 4);
    const std::string_view rec =
        body.substr(pos + 8, std::min<std::size_t>(len, body.size() - pos - 8));
    pos += 8 + rec.size();
    const unsigned version = ver_inst & 0x0F, instance = ver_inst >> 4;
    switch (type) {
      case kSlide:
        slides.emplace_back();
        walk_ppt(rec, kInSlide, depth + 1, slides, notes);
        continue;
      case kNotes: walk_ppt(rec, kInNotes, depth + 1, slides, notes); continue;
      case kSlidePersistAtom:
        if (mode == kSlideList) slides.emplace_back();
        continue;
      case kMainMaster:
      case kHandout: continue;
      case kTextChars: add_text(codepage::utf16le(rec), mode, slides, notes); continue;
      case kTextBytes: add_text(codepage::text_8bit(rec), mode, slides, notes); continue;
      case kSlideListWithText: {
        const int sub = instance == 0 ? kSlideList : instance == 2 ? kInNotes : kIgnored;
        walk_ppt(rec, sub, depth + 1, slides, notes);
        continue;
      }
      default:
        if (version == 0xF) walk_ppt(rec, mode, depth + 1, slides, notes);
        continue;
    }
  }
}

std::expected<std::vector<Slide>, std::string> read_ppt(std::string_view bytes) {
  const auto ole = Ole::open(bytes);
  if (!ole) return std::unexpected(ole.error());
  const auto stream = ole->stream("PowerPoint Document");
  if (!stream) return std::unexpected(stream.error());
  std::vector<Slide> walked;
  std::vector<std::string> notes;
  walk_ppt(*stream, kTop, 0, walked, notes);

  std::vector<Slide> slides;
  for (Slide& s : walked) {
    Slide kept;
    std::unordered_set<std::string> seen;
    for (std::string& t : s)
      if (!skipped(t) && seen.insert(t).second) kept.push_back(std::move(t));
    if (!kept.empty()) slides.push_back(std::move(kept));
  }
  Slide kept_notes;
  for (std::string& t : notes)
    if (!skipped(t)) kept_notes.push_back(std::move(t));
  if (!kept_notes.empty()) {
    kept_notes.insert(kept_notes.begin(), "【演讲者备注】");
    slides.push_back(std::move(kept_notes));
  }
  return slides;
}

}  // namespace varlo::legacy

#include "compact.h"

#include "engine.h"

namespace varlo {

// Interim form until compaction lands: no text needs compacting, so the pass never runs.
std::optional<Compacted> compact_text(std::span<const char32_t> /*chars*/, bool /*plain_text*/) {
  return std::nullopt;
}

std::optional<Compacted> compact_inner(std::span<const char32_t> /*chars*/, bool /*plain_text*/) {
  return std::nullopt;
}

std::expected<void, std::string> compaction_pass(Engine& /*engine*/, const CharText& text,
                                                 bool plain_text, std::vector<Span>& /*main*/,
                                                 std::vector<Span>& /*unsure*/) {
  if (!compact_text(text.chars, plain_text)) return {};
  return {};
}

}  // namespace varlo

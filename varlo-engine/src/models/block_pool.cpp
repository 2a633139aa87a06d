#include "models/block_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace varlo {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// `length` bytes (a multiple of 2 MiB) starting on a 2 MiB boundary: only whole aligned 2 MiB
// ranges can be backed by huge pages. Over-maps by one huge page and cuts off both ends.
void* map_block(std::size_t length) {
  const std::size_t span = length + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(begin, kHugePage);
  if (aligned > begin) munmap(raw, aligned - begin);
  if (const std::uintptr_t tail = begin + span - (aligned + length); tail > 0)
    munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages the block still works, with ordinary pages.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

}  // namespace

BlockPool::~BlockPool() {
  for (const auto& [length, block] : kept_) munmap(block, length);
}

void* BlockPool::allocate(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes < kMinBlock) return std::aligned_alloc(kAlignment, round_up(bytes, kAlignment));
  const std::size_t length = round_up(bytes, kHugePage);
  {
    const std::lock_guard lock(mu_);
    if (auto it = kept_.lower_bound(length); it != kept_.end() && it->first <= 2 * length) {
      const auto [kept_length, block] = *it;
      kept_.erase(it);
      stats_.kept -= kept_length;
      stats_.in_use += kept_length;
      in_use_.emplace(block, kept_length);
      return block;
    }
    // Blocks of other sizes give way before a new mapping would take the pool past the most it
    // ever had in use at once: a change of page size must not leave the old sizes' memory idle.
    stats_.in_use += length;  // counted before mapping, so that threads mapping at once see it
    most_in_use_ = std::max(most_in_use_, stats_.in_use);
    while (!kept_.empty() && stats_.in_use + stats_.kept > most_in_use_) drop_largest_locked();
  }
  void* block = map_block(length);  // outside the lock: mapping may take a while
  const std::lock_guard lock(mu_);
  if (!block) {
    stats_.in_use -= length;
    return nullptr;
  }
  in_use_.emplace(block, length);
  ++stats_.mappings;
  return block;
}

void BlockPool::release(void* p) {
  if (!p) return;
  const std::lock_guard lock(mu_);
  const auto it = in_use_.find(p);
  if (it == in_use_.end()) {
    std::free(p);  // a small request, from the C heap
    return;
  }
  const std::size_t length = it->second;
  in_use_.erase(it);
  stats_.in_use -= length;
  kept_.emplace(length, p);
  stats_.kept += length;
  trim_locked();
}

void BlockPool::trim_locked() {
  while (stats_.kept > cache_limit_ && !kept_.empty()) drop_largest_locked();
}

void BlockPool::drop_largest_locked() {
  const auto largest = std::prev(kept_.end());
  munmap(largest->second, largest->first);
  stats_.kept -= largest->first;
  kept_.erase(largest);
}

BlockPool::Stats BlockPool::stats() const {
  const std::lock_guard lock(mu_);
  return stats_;
}

}  // namespace varlo

// block_pool.h — large memory blocks on huge pages, kept for reuse after release.
//
// A model run allocates its large working tensors anew for every run. Fresh memory costs one page
// fault per 4 KiB on first touch, and on a virtual machine each fault costs microseconds: the first
// page a freshly opened OCR model reads used to spend about a third of its time faulting. Blocks
// here are mapped with the advice to back them with 2 MiB pages (512 times fewer faults) and are
// kept after release, so later runs of similar shapes reuse memory that is already in place.
//
// Requests smaller than kMinBlock go to the C heap. A request of kMinBlock or more takes the
// smallest kept block that holds it and is at most twice its size, or else a new mapping rounded up
// to 2 MiB; before a new mapping, kept blocks are unmapped (largest first) until the pool's blocks,
// the new one included, come to no more than the most the pool ever had in use at once. A released
// block is kept as long as all kept blocks together stay within the cache limit, beyond which the
// largest go first. So the pool never holds more than its peak of blocks in use, and once nothing
// is in use, no more than the cache limit.
//
// Thread safety: any number of threads may allocate and release at once.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <unordered_map>

namespace varlo {

class BlockPool {
 public:
  static constexpr std::size_t kMinBlock = std::size_t{2} << 20;
  static constexpr std::size_t kAlignment = 64;

  explicit BlockPool(std::size_t cache_limit) : cache_limit_(cache_limit) {}
  ~BlockPool();  // unmaps the kept blocks; blocks still in use stay mapped
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // `bytes` of memory aligned to kAlignment; nullptr for 0 bytes or when the system has none.
  void* allocate(std::size_t bytes);
  // Gives back memory from `allocate`; nullptr is ignored.
  void release(void* p);

  struct Stats {
    std::size_t in_use = 0;    // bytes of mapped blocks handed out
    std::size_t kept = 0;      // bytes of released blocks kept for reuse
    std::size_t mappings = 0;  // blocks mapped so far
  };
  Stats stats() const;

 private:
  void trim_locked();
  void drop_largest_locked();

  const std::size_t cache_limit_;
  mutable std::mutex mu_;
  std::unordered_map<void*, std::size_t> in_use_;  // block → its mapped length
  std::multimap<std::size_t, void*> kept_;          // mapped length → block
  Stats stats_;
  std::size_t most_in_use_ = 0;  // the largest in_use so far, counting a request being mapped
};

}  // namespace varlo

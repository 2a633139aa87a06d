// ort.h — the model runtime: one process-wide environment, sessions with the house settings,
// tensors in and out. Every model of the engine (entity model, OCR pair) opens its session here.
//
// The runtime's own log output is discarded. Every session runs its own intra-operation thread
// pool of min(processors available to the process, 8) threads (4 when that number is unknown),
// prefers the CPU execution provider and keeps the math library's optimised kernels enabled.
// Idle pool threads sleep rather than spin. A session's tensors come from an arena of its own or
// from the environment's shared allocator (see Memory).
//
// Errors are the runtime's error text unless stated otherwise; callers add their context.
// Thread safety: `api` and `env` may be called from any thread. A Session's `run` may be called
// from several threads at once; its other members are for one thread at a time.
#pragma once

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::ort {

// The runtime's function table, at the highest version the loaded library offers between the
// oldest one that has every call used here and the one the headers describe. Fails when the
// library is older than that.
std::expected<const OrtApi*, std::string> api();

struct EnvRelease { void operator()(OrtEnv* e) const; };
struct SessionOptionsRelease { void operator()(OrtSessionOptions* o) const; };
struct SessionRelease { void operator()(OrtSession* s) const; };
struct ValueRelease { void operator()(OrtValue* v) const; };

using Env = std::shared_ptr<OrtEnv>;
using SessionOptions = std::unique_ptr<OrtSessionOptions, SessionOptionsRelease>;
using Value = std::unique_ptr<OrtValue, ValueRelease>;

// The process-wide environment, created on the first successful call and kept until the process
// ends; every call answers the same one. It holds the allocator of Memory::Shared sessions. A
// failed creation keeps nothing, so the next call tries again.
std::expected<Env, std::string> env();

// Processors this process may run on (its CPU affinity); none when that cannot be read.
std::optional<unsigned> available_processors();
// Intra-operation threads for a given processor count: min(n, cap), and min(4, cap) when n is
// unknown or 0.
int intra_op_threads(std::optional<unsigned> processors, unsigned cap = 8);

// Where a session takes the memory for the tensors of a run.
enum class Memory {
  // An arena of its own, with one block per input shape planned for all intermediate tensors.
  // The arena keeps its largest size for the life of the session.
  Own,
  // The environment's allocator, shared by every session opened this way, tensor by tensor: each
  // tensor's memory is free for the next as soon as the run no longer needs it. Sessions that
  // never run at the same time then hold the larger of their peaks instead of the sum. Large
  // tensors come from a BlockPool (huge pages, kept for reuse up to 256 MiB), so even the first
  // run of a new input size faults in little memory.
  Shared,
};

// Where a session computes a run.
enum class Threads {
  // On an intra-operation pool of its own (see above), one run at a time.
  Pool,
  // On a pool of its own of at most 4 threads, for sessions that several threads run at once
  // (pages of one document side by side). Each calling thread works in its run too, so with the
  // pool's threads they stay near the processor count rather than far above it, where they would
  // only take turns; and one run gains little from more than four threads.
  SmallPool,
  // On the thread that calls `run` alone. For callers that run one session on several threads at
  // once and size that themselves: a pool per run on top would only compete for the processors.
  Caller,
};

// Fresh session options with the house settings, `memory` and `threads`.
std::expected<SessionOptions, std::string> session_options(Memory memory = Memory::Own,
                                                           Threads threads = Threads::Pool);

// The name, element type and shape (-1 for a free dimension) of one model input or output.
struct IoInfo {
  std::string name;
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<std::int64_t> shape;
};

// A tensor of 32-bit floats owned by a Value; `data` has the product of `shape` elements.
struct FloatTensor {
  std::vector<std::int64_t> shape;
  std::span<const float> data;
};

// One opened model. Holds a reference to the environment. Movable, not copyable.
class Session {
 public:
  // Opens the model file with session_options(memory, threads). A path that does not exist fails
  // with "File at `PATH` does not exist"; otherwise a failure is the runtime's text.
  static std::expected<Session, std::string> open(const std::filesystem::path& path,
                                                  Memory memory = Memory::Own,
                                                  Threads threads = Threads::Pool);

  const std::vector<IoInfo>& inputs() const { return inputs_; }
  const std::vector<IoInfo>& outputs() const { return outputs_; }

  // The model's custom metadata entry `key`; none when the model has no such entry.
  std::expected<std::optional<std::string>, std::string> metadata(const char* key) const;

  // One inference: inputs and outputs by name, answers one value per output name. A failed run
  // leaves the session usable. Several threads may run one session at once (the runtime allows
  // it); each run then has its own tensors.
  std::expected<std::vector<Value>, std::string> run(std::span<const char* const> input_names,
                                                     std::span<const OrtValue* const> inputs,
                                                     std::span<const char* const> output_names);

  const Env& environment() const { return env_; }

 private:
  Session() = default;
  Env env_;  // declared first so that it outlives the session
  std::unique_ptr<OrtSession, SessionRelease> session_;
  std::vector<IoInfo> inputs_;
  std::vector<IoInfo> outputs_;
};

// A tensor of 64-bit integers that views `data` (which must outlive the value) with `shape`.
std::expected<Value, std::string> int64_tensor(std::span<std::int64_t> data,
                                               std::span<const std::int64_t> shape);
// A tensor of 32-bit floats that views `data` likewise.
std::expected<Value, std::string> float_tensor(std::span<float> data,
                                               std::span<const std::int64_t> shape);
// Reads `value` as a tensor of 32-bit floats; any other element type fails.
std::expected<FloatTensor, std::string> read_float_tensor(const OrtValue* value);

}  // namespace varlo::ort

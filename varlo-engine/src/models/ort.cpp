/*
 * Wraps the C interface of ONNX Runtime in owning handles and turns its status objects into
 * std::expected errors. Opening a session first obtains the process-wide environment, which
 * registers a pooled allocator, then builds the options, creates the session and reads the names,
 * types and shapes of its inputs and outputs. Callers then wrap their own buffers as tensors, run
 * the session and view float results in place. The API table, the environment and the allocator
 * are created once, shared by all sessions and kept until the process ends.
 */
#include "models/ort.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "models/block_pool.h"

namespace varlo::ort {
namespace {

// SessionOptionsSetEpSelectionPolicy is the newest call used here.
constexpr std::uint32_t kOldestApi = 22;

// GetApi returns null for a version the loaded runtime does not know, so the loop steps down from
// the headers' version to the oldest usable one. The result is cached, a null included.
const OrtApi* api_or_null() {
  static const OrtApi* const table = [] {
    const OrtApiBase* base = OrtGetApiBase();
    for (std::uint32_t v = ORT_API_VERSION; v >= kOldestApi; --v)
      if (const OrtApi* a = base->GetApi(v)) return a;
    return static_cast<const OrtApi*>(nullptr);
  }();
  return table;
}

// The runtime's messages have no reader in this application; they go nowhere.
void discard_log(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

// Frees a text the runtime allocated; there is nothing useful to do if that fails.
void free_text(const OrtApi& a, OrtAllocator* alloc, char* p) {
  if (OrtStatus* st = a.AllocatorFree(alloc, p)) a.ReleaseStatus(st);
}

// Turns a runtime status into an error value, releasing the status.
std::expected<void, std::string> check(const OrtApi& a, OrtStatus* status) {
  // The runtime reports success as a null status.
  if (!status) return {};
  // The text belongs to the status, so it is copied before the release.
  std::string message = a.GetErrorMessage(status);
  a.ReleaseStatus(status);
  return std::unexpected(std::move(message));
}

// Takes over `name` and `type_info` and frees both whether or not the queries succeed; the caller
// must not touch them afterwards.
std::expected<IoInfo, std::string> io_info(const OrtApi& a, char* name, OrtAllocator* alloc,
                                           OrtTypeInfo* type_info) {
  IoInfo info;
  info.name = name;
  free_text(a, alloc, name);
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;
  auto ok = check(a, a.CastTypeInfoToTensorInfo(type_info, &tensor));
  // The cast succeeds with a null `tensor` for sequences, maps and other non-tensor types.
  if (ok && tensor) {  // non-tensor inputs keep an undefined type and no shape
    std::size_t rank = 0;
    ok = check(a, a.GetTensorElementType(tensor, &info.type));
    if (ok) ok = check(a, a.GetDimensionsCount(tensor, &rank));
    info.shape.resize(rank);
    // A scalar has rank 0 and no dimensions to fetch.
    if (ok && rank) ok = check(a, a.GetDimensions(tensor, info.shape.data(), rank));
  }
  // `tensor` points into `type_info`, so the release has to follow the last query.
  a.ReleaseTypeInfo(type_info);
  if (!ok) return std::unexpected(ok.error());
  return info;
}

enum class Side { Input, Output };

// Describes every input or output in the model's own order. The first failure ends the walk and
// discards what was gathered.
std::expected<std::vector<IoInfo>, std::string> io_infos(const OrtApi& a, const OrtSession* s,
                                                         Side side) {
  OrtAllocator* alloc = nullptr;
  if (auto ok = check(a, a.GetAllocatorWithDefaultOptions(&alloc)); !ok)
    return std::unexpected(ok.error());
  std::size_t count = 0;
  auto ok = check(a, side == Side::Input ? a.SessionGetInputCount(s, &count)
                                          : a.SessionGetOutputCount(s, &count));
  if (!ok) return std::unexpected(ok.error());
  std::vector<IoInfo> out;
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    ok = check(a, side == Side::Input ? a.SessionGetInputName(s, i, alloc, &name)
                                       : a.SessionGetOutputName(s, i, alloc, &name));
    if (!ok) return std::unexpected(ok.error());
    OrtTypeInfo* type_info = nullptr;
    ok = check(a, side == Side::Input ? a.SessionGetInputTypeInfo(s, i, &type_info)
                                       : a.SessionGetOutputTypeInfo(s, i, &type_info));
    if (!ok) {
      // The name has not yet been handed to io_info at this point, so it is freed here.
      free_text(a, alloc, name);
      return std::unexpected(ok.error());
    }
    auto info = io_info(a, name, alloc, type_info);
    if (!info) return std::unexpected(info.error());
    out.push_back(std::move(*info));
  }
  return out;
}

// Null when the description could not be created; that outcome is kept too, and `tensor` reports
// it as an error on each call.
const OrtMemoryInfo* cpu_memory(const OrtApi& a) {
  // Created once and kept: every input tensor describes memory of the same kind.
  static OrtMemoryInfo* const info = [&a] {
    OrtMemoryInfo* mi = nullptr;
    if (OrtStatus* st = a.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mi)) {
      a.ReleaseStatus(st);
      return static_cast<OrtMemoryInfo*>(nullptr);
    }
    return mi;
  }();
  return info;
}

// Wraps the caller's buffer without copying it, so `data` must outlive the returned Value and
// every run that uses it. The runtime gets the buffer size in bytes and refuses a shape that needs
// more than that.
template <class T>
std::expected<Value, std::string> tensor(std::span<T> data, std::span<const std::int64_t> shape,
                                         ONNXTensorElementDataType type) {
  auto a = api();
  if (!a) return std::unexpected(a.error());
  const OrtMemoryInfo* mem = cpu_memory(**a);
  if (!mem) return std::unexpected(std::string("cannot describe CPU memory"));
  OrtValue* v = nullptr;
  auto ok = check(**a, (*a)->CreateTensorWithDataAsOrtValue(mem, data.data(), data.size_bytes(),
                                                            shape.data(), shape.size(), type, &v));
  if (!ok) return std::unexpected(ok.error());
  return Value(v);
}

// Released blocks kept by the shared allocator: about what the detection of one page at its largest
// and the recognition running beside it need, so that page after page reuses the same memory.
constexpr std::size_t kKeptBlocks = std::size_t{256} << 20;

// The allocator of Memory::Shared sessions: the runtime asks it for every tensor of a run.
struct SharedAllocator : OrtAllocator {
  // The runtime sees just the OrtAllocator base; the callbacks below cast back to this type to
  // reach the pool. They may be called from several threads at once, since sessions share the one
  // allocator.
  BlockPool pool{kKeptBlocks};
  OrtMemoryInfo* info = nullptr;
};

void* ORT_API_CALL shared_alloc(OrtAllocator* self, std::size_t size) {
  return static_cast<SharedAllocator*>(self)->pool.allocate(size);
}
void ORT_API_CALL shared_free(OrtAllocator* self, void* p) {
  static_cast<SharedAllocator*>(self)->pool.release(p);
}
const OrtMemoryInfo* ORT_API_CALL shared_info(const OrtAllocator* self) {
  return static_cast<const SharedAllocator*>(self)->info;
}

// Created once for the process and never destroyed, like the environment it is registered with.
SharedAllocator* shared_allocator(const OrtApi& a) {
  static SharedAllocator* const allocator = [&a] {
    OrtMemoryInfo* info = nullptr;
    // The description is kept for the life of the allocator, because shared_info hands out this
    // same pointer whenever the runtime asks.
    if (OrtStatus* st = a.CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &info)) {
      a.ReleaseStatus(st);
      return static_cast<SharedAllocator*>(nullptr);
    }
    // The empty braces zero the callbacks that are not set below, so the runtime finds null there
    // and not garbage.
    auto* made = new SharedAllocator{};
    made->version = ORT_API_VERSION;
    made->Alloc = shared_alloc;
    made->Free = shared_free;
    made->Info = shared_info;
    // Reserved memory comes from the same pool as ordinary tensors and goes back through the same
    // Free.
    made->Reserve = shared_alloc;
    made->info = info;
    return made;
  }();
  return allocator;
}

}  // namespace

std::expected<const OrtApi*, std::string> api() {
  if (const OrtApi* a = api_or_null()) return a;
  return std::unexpected("ONNX Runtime is older than API version " + std::to_string(kOldestApi));
}

// Without an API table no handle can have been created, so the release functions have nothing to
// do in that case.
void EnvRelease::operator()(OrtEnv* e) const {
  if (const OrtApi* a = api_or_null()) a->ReleaseEnv(e);
}
void SessionOptionsRelease::operator()(OrtSessionOptions* o) const {
  if (const OrtApi* a = api_or_null()) a->ReleaseSessionOptions(o);
}
void SessionRelease::operator()(OrtSession* s) const {
  if (const OrtApi* a = api_or_null()) a->ReleaseSession(s);
}
void ValueRelease::operator()(OrtValue* v) const {
  if (const OrtApi* a = api_or_null()) a->ReleaseValue(v);
}

// Returns the one environment of the process, creating it on first use. A failed attempt leaves
// `cell` empty, so the next call tries again.
std::expected<Env, std::string> env() {
  static std::mutex lock;
  // Never destroyed: sessions may still be released while the process exits, and the runtime's
  // own globals must not be torn down under them.
  static Env* const cell = new Env;
  // Held through the whole creation; otherwise two threads could both find the cell empty and
  // build an environment each.
  const std::lock_guard guard(lock);
  if (*cell) return *cell;
  auto a = api();
  if (!a) return std::unexpected(a.error());
  OrtEnv* raw = nullptr;
  auto ok = check(**a, (*a)->CreateEnvWithCustomLogger(discard_log, nullptr,
                                                       ORT_LOGGING_LEVEL_VERBOSE, "default", &raw));
  if (!ok) return std::unexpected(ok.error());
  // From here `created` owns the handle, so the early returns below release it.
  Env created(raw, EnvRelease{});
  if (ok = check(**a, (*a)->EnableTelemetryEvents(raw)); !ok) return std::unexpected(ok.error());
  SharedAllocator* shared = shared_allocator(**a);
  if (!shared) return std::unexpected(std::string("cannot describe CPU memory"));
  // Registration precedes publication in `cell`, so any session opened with Memory::Shared finds
  // the allocator in its environment.
  if (ok = check(**a, (*a)->RegisterAllocator(raw, shared)); !ok) return std::unexpected(ok.error());
  *cell = std::move(created);
  return *cell;
}

// Counts the processors in this thread's affinity mask, not those of the machine, so a process
// pinned to two of them gets 2. No value means the count could not be found.
std::optional<unsigned> available_processors() {
  // A fixed cpu_set_t covers 1024 processors; larger machines need a bigger set.
  for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) return std::nullopt;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const int rc = sched_getaffinity(0, bytes, set);
    const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    // errno is saved before CPU_FREE, which might overwrite it.
    const int err = rc == 0 ? 0 : errno;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? std::optional<unsigned>(count) : std::nullopt;
    // EINVAL means the set is smaller than the kernel's mask, so the next round doubles it: 1024,
    // 2048 and so on up to 65536. Another error would not go away with a larger set.
    if (err != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

// With a cap of 4, sixteen processors give 4 and two give 2. An unknown count is treated as four
// processors, still under the cap.
int intra_op_threads(std::optional<unsigned> processors, unsigned cap) {
  if (!processors || *processors == 0) return static_cast<int>(std::min(4u, cap));
  return static_cast<int>(std::min(*processors, cap));
}

// Builds the options for one session. Each step runs only if the ones before it succeeded, so `ok`
// still holds the first error at the end.
std::expected<SessionOptions, std::string> session_options(Memory memory, Threads threads) {
  auto a = api();
  if (!a) return std::unexpected(a.error());
  const OrtApi& r = **a;
  OrtSessionOptions* raw = nullptr;
  if (auto ok = check(r, r.CreateSessionOptions(&raw)); !ok) return std::unexpected(ok.error());
  // Owns the raw handle from here on, which frees it on the error return; `raw` stays usable for
  // the calls below.
  SessionOptions opts(raw);
  // Caller gives a pool of one, which means the calling thread does the work itself.
  const int intra = threads == Threads::Caller      ? 1
                    : threads == Threads::SmallPool ? intra_op_threads(available_processors(), 4)
                                                    : intra_op_threads(available_processors());
  auto ok = check(r, r.SetIntraOpNumThreads(raw, intra));
  if (ok)
    ok = check(r, r.SessionOptionsSetEpSelectionPolicy(raw,
                                                       OrtExecutionProviderDevicePolicy_PREFER_CPU));
  if (ok) ok = check(r, r.AddSessionConfigEntry(raw, "mlas.disable_kleidiai", "0"));
  // Idle worker threads sleep instead of spinning: spinning only burns processor time that other
  // work on the machine (the other model, the page, other programs) could use.
  if (ok) ok = check(r, r.AddSessionConfigEntry(raw, "session.intra_op.allow_spinning", "0"));
  if (ok) ok = check(r, r.AddSessionConfigEntry(raw, "session.inter_op.allow_spinning", "0"));
  if (ok && memory == Memory::Shared) {
    // Makes the session use the allocators registered with its environment, which is where env()
    // put the shared pool.
    ok = check(r, r.AddSessionConfigEntry(raw, "session.use_env_allocators", "1"));
    // A planned block covers the peak of one shape and stays reserved for it; tensor by tensor,
    // a run of another shape (the next page, the other model) reuses the same memory.
    if (ok) ok = check(r, r.DisableMemPattern(raw));
  }
  if (!ok) return std::unexpected(ok.error());
  return opts;
}

// Opens a model file. The environment comes first because session creation needs it, and the file
// is checked before the runtime sees the path so that a missing model gets a plain message.
std::expected<Session, std::string> Session::open(const std::filesystem::path& path,
                                                  Memory memory, Threads threads) {
  auto environment = env();
  if (!environment) return std::unexpected(environment.error());
  auto opts = session_options(memory, threads);
  if (!opts) return std::unexpected(opts.error());
  // The error_code form does not throw. A path that cannot be examined, for instance in a folder
  // without search permission, is reported as missing too.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status))
    return std::unexpected("File at `" + path.string() + "` does not exist");
  // Cannot be null here, since env() fails when there is no table.
  const OrtApi& a = *api_or_null();
  OrtSession* raw = nullptr;
  if (auto ok = check(a, a.CreateSession(environment->get(), path.c_str(), opts->get(), &raw)); !ok)
    return std::unexpected(ok.error());
  Session s;
  // The session keeps its own hold on the environment. Both handles are stored before the queries
  // below, so a failure there releases the session when `s` goes out of scope.
  s.env_ = std::move(*environment);
  s.session_.reset(raw);
  auto in = io_infos(a, raw, Side::Input);
  if (!in) return std::unexpected(in.error());
  auto out = io_infos(a, raw, Side::Output);
  if (!out) return std::unexpected(out.error());
  s.inputs_ = std::move(*in);
  s.outputs_ = std::move(*out);
  return s;
}

// Three outcomes: an error when the runtime fails, an empty optional when the model has no such
// key, and otherwise the text, which may itself be empty.
std::expected<std::optional<std::string>, std::string> Session::metadata(const char* key) const {
  const OrtApi& a = *api_or_null();
  OrtAllocator* alloc = nullptr;
  if (auto ok = check(a, a.GetAllocatorWithDefaultOptions(&alloc)); !ok)
    return std::unexpected(ok.error());
  OrtModelMetadata* md = nullptr;
  if (auto ok = check(a, a.SessionGetModelMetadata(session_.get(), &md)); !ok)
    return std::unexpected(ok.error());
  char* value = nullptr;
  auto ok = check(a, a.ModelMetadataLookupCustomMetadataMap(md, alloc, key, &value));
  // Released before the check so that both paths free it; `value` is a separate allocation and
  // stays valid.
  a.ReleaseModelMetadata(md);
  if (!ok) return std::unexpected(ok.error());
  if (!value) return std::optional<std::string>();
  std::string text(value);
  free_text(a, alloc, value);
  return std::optional<std::string>(std::move(text));
}

// Runs the model once and returns the outputs in the order of `output_names`. The inputs are
// borrowed and must stay alive until the call returns.
std::expected<std::vector<Value>, std::string> Session::run(
    std::span<const char* const> input_names, std::span<const OrtValue* const> inputs,
    std::span<const char* const> output_names) {
  // The runtime takes a single count for both arrays, so a shorter one would be read past its end.
  if (input_names.size() != inputs.size())
    return std::unexpected(std::string("input names and inputs differ in number"));
  const OrtApi& a = *api_or_null();
  // Null entries ask the runtime to allocate the outputs itself.
  std::vector<OrtValue*> raw(output_names.size(), nullptr);
  OrtStatus* status = a.Run(session_.get(), nullptr, input_names.data(), inputs.data(),
                            inputs.size(), output_names.data(), output_names.size(), raw.data());
  std::vector<Value> out;
  out.reserve(raw.size());
  for (OrtValue* v : raw) out.emplace_back(v);  // owns whatever a failed run left behind
  if (auto ok = check(a, status); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<Value, std::string> int64_tensor(std::span<std::int64_t> data,
                                               std::span<const std::int64_t> shape) {
  return tensor(data, shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

std::expected<Value, std::string> float_tensor(std::span<float> data,
                                               std::span<const std::int64_t> shape) {
  return tensor(data, shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

// Gives the shape and a view of the values without copying them. The view points into `value`, so
// the result must not be used after that tensor is released.
std::expected<FloatTensor, std::string> read_float_tensor(const OrtValue* value) {
  auto ap = api();
  if (!ap) return std::unexpected(ap.error());
  const OrtApi& a = **ap;
  if (!value) return std::unexpected(std::string("no tensor"));
  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (auto ok = check(a, a.GetTensorTypeAndShape(value, &info)); !ok)
    return std::unexpected(ok.error());
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::size_t rank = 0, count = 0;
  FloatTensor t;
  auto ok = check(a, a.GetTensorElementType(info, &type));
  if (ok) ok = check(a, a.GetDimensionsCount(info, &rank));
  t.shape.resize(rank);
  if (ok && rank) ok = check(a, a.GetDimensions(info, t.shape.data(), rank));
  // The product of the dimensions: shape 1, 3, 2 gives 6, and a scalar gives 1.
  if (ok) ok = check(a, a.GetTensorShapeElementCount(info, &count));
  a.ReleaseTensorTypeAndShapeInfo(info);
  if (!ok) return std::unexpected(ok.error());
  // Checked before the cast below, since reading int64 data, for example, as floats would give
  // nonsense and no error.
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    return std::unexpected("tensor holds element type " + std::to_string(type) + ", not float");
  void* data = nullptr;
  // The value is only read; the runtime offers no const accessor.
  if (ok = check(a, a.GetTensorMutableData(const_cast<OrtValue*>(value), &data)); !ok)
    return std::unexpected(ok.error());
  t.data = std::span<const float>(static_cast<const float*>(data), count);
  return t;
}

}  // namespace varlo::ort

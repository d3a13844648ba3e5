// report_pages.cpp: the distance report's pages made on other threads (see
// report_pages.h).
//
// The stream from the end of the lines of page kFirstPages on is cut into
// units: unit k is page k's footer (no line feeds: the page is full), page
// k + 1's header and its 53 lines, and starts kUnit bytes after unit k - 1.
// A job is the stretch of the stream from where the last one ended to the
// next block boundary of the file, or to the end of the last full unit; its
// maker makes the units it touches (those at its ends twice, by two
// makers) and keeps its part. Jobs go into a ring of kRing; the report's
// thread gives job n once job n - kRing is sent, sends them in order, and
// looks at the keyboard after each.
//
// Invariants: given_ <= sent + kRing; a job's fields belong to the report's
// thread until it is given (kGiven), then to whoever takes it (kTaken: a
// maker, or the report's thread when it needs the job and no maker has
// taken it), then to the report's thread again (kMade) until it is sent
// (kFree). The makers look at the jobs in order (next_); taking one is one
// compare-and-swap, so no job is made twice and none waits for a maker;
// while the report's thread waits for a maker to finish the job it needs,
// it takes the later jobs no maker has taken and makes them itself.
// The makers read the record copies and nothing else of the file: the walk
// hands over only leaves that stay where they are while the report prints
// (walk_ahead), and end_program stops the makers before its handler closes
// the files.
#include "app/report_pages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "app/dist.h"
#include "app/report.h"
#include "platform/end.h"
#include "platform/printer/printer.h"
#include "platform/processors.h"
#include "services/data/data_ops.h"
#include "services/data/packed.h"

namespace dist_report {
namespace {

constexpr int kRing = 8;
constexpr int kMaxMakers = 2;

std::atomic<uint64_t> g_blocks_made{0};

// The stream's geometry, from the description: a full page and the place
// of unit k (the footer of page k, its CR first), from the report's first
// byte.
struct Geometry {
  uint64_t page, footer;
  int lines;
  Geometry() {
    const report::ReportDesc& d = desc();
    lines = d.page_length;
    footer = 1 + d.groups[kFooter - 1].image.size();
    page = d.groups[kHeader - 1].image.size() +
           uint64_t(lines) * d.groups[kDetail - 1].image.size() + footer;
  }
  uint64_t unit_start(int k) const { return uint64_t(k) * page - footer; }
  int unit_of(uint64_t at) const { return int((at + footer) / page); }
};

struct Job {
  std::vector<data::Run> runs;  // the records of the units it touches
  int first = 0, last = 0;      // those units
  uint64_t begin = 0, end = 0;  // its part of the stream
  std::vector<uint8_t> bytes;   // that part, once made
  bool sound = true;            // every record named is one of the file's
  std::atomic<int> state{0};    // kFree, kGiven, kTaken (being made), kMade
};

enum JobState { kFree, kGiven, kTaken, kMade };

// What a thread needs to make jobs: a record buffer and page and line
// numbers of its own, and a Report bound to them, kept from job to job so
// that its page buffer is grown once.
struct Maker {
  std::vector<uint8_t> record;
  int16_t page = 0, line = 0;
  report::Report report;
  Maker()
      : record(DIST.decl().record_length),
        report(desc(), report::Binding{&DIST, record.data(), &page, &line}) {}
  Maker(const Maker&) = delete;
  Maker& operator=(const Maker&) = delete;
};

// Makes the units of job j and keeps its part of them, in j.bytes.
void make(const Geometry& g, Job& j, Maker& m) {
  j.sound = data::runs_sound(DIST, j.runs);
  if (!j.sound) return;  // the report's thread ends the run at it
  const size_t length = m.record.size();
  uint8_t* record = m.record.data();
  const data::FieldDecl& dist = DIS_DIST.decl();
  report::Report& maker = m.report;
  maker.begin_at(j.first);
  for (const data::Run& run : j.runs)
    for (int i = 0; i < run.count; ++i) {
      std::memcpy(record, run.first + size_t(i) * run.stride, length);
      set_distances(maker, data::unpack(record + dist.offset, dist.digits, dist.decimals));
      maker.print(kDetail);
    }
  std::span<const uint8_t> units = maker.take();
  const size_t n = size_t(j.end - j.begin);
  if (j.bytes.size() < n) j.bytes.resize(n);
  std::memcpy(j.bytes.data(), units.data() + (j.begin - g.unit_start(j.first)), n);
}

// Waits until ready() holds: spinning, then giving the processor up in
// turns for about a millisecond, and only then asleep on `a` until its
// value changes. A job takes some tens of microseconds, and on a virtual
// machine a thread put to sleep may wake far later than that: the makers
// and the report's thread keep awake while the jobs flow, and sleep when
// they stop (a fault box waiting for an answer, a disk that holds the
// writes back).
template <typename T, typename Ready>
void await(std::atomic<T>& a, Ready ready) {
  for (int spins = 0; spins < 256; ++spins) {
    if (ready()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  for (int turns = 0;; ++turns) {
    if (ready()) return;
    if (turns % 64 == 63 && std::chrono::steady_clock::now() > until) break;
    std::this_thread::yield();
  }
  for (;;) {
    const T seen = a.load(std::memory_order_acquire);
    if (ready()) return;
    a.wait(seen, std::memory_order_acquire);
  }
}

class Makers {
 public:
  explicit Makers(const Geometry& g) : g_(g) {}
  ~Makers() { stop(); }

  // Starts up to n threads; how many it could.
  int start(int n) {
    for (int i = 0; i < n; ++i) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (!threads_.empty()) {
      active_ = this;
      platform::set_end_step(stop_active);
    }
    return int(threads_.size());
  }
  // Lets the makers finish the jobs they are making and ends them.
  void stop() {
    quit_.store(true, std::memory_order_release);
    given_.fetch_add(1, std::memory_order_release);  // wakes those waiting
    given_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    if (active_ == this) {
      active_ = nullptr;
      platform::set_end_step(nullptr);
    }
  }

  // Job n's place in the ring, to fill in. REQUIRES: the job there before
  // it sent (done()).
  Job& job(uint64_t n) { return jobs_[n % kRing]; }
  // Job n is filled in: a maker may take it. REQUIRES: jobs before it given.
  void give(uint64_t n) {
    job(n).state.store(kGiven, std::memory_order_release);
    given_.store(n + 1, std::memory_order_release);
    given_.notify_all();
  }
  // Job n, made. The report never waits on a job no maker has begun: it
  // makes job n itself when no maker has taken it (the makers may be short
  // of processors), and while a maker makes it, it makes the jobs after it
  // that no maker has taken yet. REQUIRES: given.
  Job& made(uint64_t n) {
    Job& j = job(n);
    auto ready = [&] { return j.state.load(std::memory_order_acquire) == kMade; };
    if (take(j)) {
      make(g_, j, own_);
      return j;
    }
    for (uint64_t m = n + 1; !ready() && m < given_.load(std::memory_order_relaxed); ++m) {
      Job& later = job(m);
      if (!take(later)) continue;
      make(g_, later, own_);
      later.state.store(kMade, std::memory_order_release);
    }
    await(j.state, ready);
    return j;
  }
  // Job n is sent: its place may take another.
  void done(uint64_t n) { job(n).state.store(kFree, std::memory_order_release); }

 private:
  static bool take(Job& j) {
    int given = kGiven;
    return j.state.compare_exchange_strong(given, kTaken, std::memory_order_acq_rel);
  }
  void run() {
    Maker maker;
    while (!quit_.load(std::memory_order_acquire)) {
      uint64_t n = next_.load(std::memory_order_acquire);
      if (n >= given_.load(std::memory_order_acquire)) {
        await(given_, [&] {
          return quit_.load(std::memory_order_acquire) || given_.load(std::memory_order_acquire) > n;
        });
        continue;
      }
      next_.compare_exchange_strong(n, n + 1, std::memory_order_acq_rel);  // another may be first
      Job& j = job(n);
      if (!take(j)) continue;  // taken already, by a maker or the report
      make(g_, j, maker);
      j.state.store(kMade, std::memory_order_release);
      j.state.notify_all();
    }
  }
  static void stop_active() {
    if (active_) active_->stop();
  }

  const Geometry& g_;
  std::atomic<uint64_t> given_{0};  // jobs given: those before it
  std::atomic<uint64_t> next_{0};   // the first job no maker has looked at
  std::atomic<bool> quit_{false};
  Job jobs_[kRing];
  Maker own_;  // the report's thread's
  std::vector<std::thread> threads_;
  static inline Makers* active_ = nullptr;
};

}  // namespace

uint64_t blocks_made() { return g_blocks_made.load(std::memory_order_relaxed); }

int makers_wanted() {
  if (platform::printer().block_size() == 0) return 0;  // a printer a user watches
  const int processors = platform::processors();
  // The report's thread and the file's writer have one each.
  return std::clamp(processors - 2, 0, kMaxMakers);
}

bool print_made_pages(report::Report& r, int makers, size_t start, int& done,
                      bool (*stop)()) {
  static const Geometry g;
  const size_t block = platform::printer().block_size();
  Makers pool(g);
  // A job holds at least the end of the unit it begins in (a stop needs it).
  if (block < g.page || pool.start(makers) == 0) return true;

  std::deque<std::vector<data::Run>> units;  // from unit `first` on
  std::vector<data::Run> rest;  // the lines after the last full unit
  int first = kFirstPages, next = kFirstPages;  // next: the unit to walk
  bool walking = true, more = true;
  uint64_t given = 0, sent = 0;
  // Job n, made; a job that names a record not in the file ends the run.
  auto sound = [&](uint64_t n) -> Job& {
    Job& j = pool.made(n);
    if (!j.sound) {
      pool.stop();
      data::fail_runs(DIST, j.runs);
    }
    return j;
  };
  // Sends the next job; false once the keyboard asks to stop (the page
  // under way then finished from the job after it).
  auto send_next = [&]() -> bool {
    Job& j = sound(sent);
    g_blocks_made.fetch_add(1, std::memory_order_relaxed);
    r.send_made(j.bytes, size_t(j.end - j.begin));
    const uint64_t at = j.end;
    pool.done(sent++);
    if (!stop()) return true;
    const int unit = g.unit_of(at);
    if (g.unit_start(unit) != at) {  // inside a unit: the job after it ends it
      Job& after = sound(sent);
      std::vector<uint8_t> head(after.bytes.begin(),
                                after.bytes.begin() + ptrdiff_t(g.unit_start(unit + 1) - at));
      r.send_made(head, head.size());
    }
    r.resume_after(g.unit_start(unit) == at ? unit : unit + 1);
    return false;
  };

  for (uint64_t begin = g.unit_start(kFirstPages);;) {
    uint64_t end = begin + (block - (start + begin) % block);
    while (walking && next <= g.unit_of(end - 1)) {
      std::vector<data::Run> runs;
      const int passed = data::walk_ahead(DIST, g.lines, runs, &more);
      if (passed < g.lines) {
        walking = false;
        rest.swap(runs);
        break;
      }
      units.push_back(std::move(runs));
      ++next;
      walking = more;
    }
    const bool last = !walking && next <= g.unit_of(end - 1);
    if (last) end = g.unit_start(next);
    if (end > begin) {
      if (given == sent + kRing && !send_next()) return false;
      Job& j = pool.job(given);
      j.first = g.unit_of(begin);
      j.last = g.unit_of(end - 1);
      j.begin = begin;
      j.end = end;
      j.runs.clear();
      for (int k = j.first; k <= j.last; ++k)
        j.runs.insert(j.runs.end(), units[size_t(k - first)].begin(), units[size_t(k - first)].end());
      pool.give(given++);
      for (; first < j.last; ++first) units.pop_front();
    }
    if (last) break;
    begin = end;
  }
  while (sent < given)
    if (!send_next()) return false;
  pool.stop();
  r.resume_after(next);

  // The lines after the last full unit, one by one as the walk passed them;
  // the record it read after them (when it stopped short) waits meanwhile.
  data::fail_runs(DIST, rest);
  std::vector<uint8_t> waiting(DIST.buffer(), DIST.buffer() + DIST.decl().record_length);
  for (const data::Run& run : rest)
    for (int i = 0; i < run.count; ++i) {
      std::memcpy(DIST.buffer(), run.first + size_t(i) * run.stride, waiting.size());
      set_distances(r, DIS_DIST.num());
      r.print(kDetail);
    }
  if (more) {
    std::memcpy(DIST.buffer(), waiting.data(), waiting.size());
    set_distances(r, DIS_DIST.num());
  } else {
    done = 1;
  }
  return true;
}

}  // namespace dist_report

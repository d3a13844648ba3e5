// cli_check.cpp: geospan check [--repair].
//
// The check changes nothing: it reads the data file's header, then opens
// DIST with OPEN_READ_ONLY (which takes the lock, so a file the screen
// program has open is refused), reads and decodes every slot, and compares
// both key files with the records. The data service does the reading
// (services/data/keys/key_check.h); this file reports. The file is
// sound when the header is intact, no slot is damaged or cut short, and the
// key files open as clean and in step (OPEN posts no 46) and agree with the
// records. Records that an earlier rebuild marked as damaged ('X') are
// counted and reported; they are set aside, out of the keys, and do not
// make the file unsound.
//
// A data file that holds fewer records than its key files know has lost its
// tail: that is reported (before OPEN, which would end the run on it).
//
// --repair first mends such a file (services/data/restore.h: the lost
// records taken back from the name key's record copies where they are
// intact, the others set aside as damaged, and says how many), then
// rebuilds the key files with BUILD (which also sets aside damaged records
// and cuts off a record cut short at the end), then checks. The key files
// are derived data: whatever they hold (damage, another declaration's keys)
// is replaced.
// A damaged header is not repaired. Rebuilding first means a key file too
// damaged to be read (which ends a compare with a run-time error, reported
// as the check's finding) is no obstacle to the repair.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli/cli.h"
#include "app/dist.h"
#include "platform/files/env.h"
#include "services/data/data_ops.h"
#include "services/data/keys/key_check.h"
#include "services/data/restore.h"
#include "services/data/status.h"

namespace cli {
namespace {

struct Findings {
  bool refused = false;      // missing, in use: nothing checked
  bool header_bad = false;
  bool keys_stale = false;
  uint32_t slots = 0, live = 0, deleted = 0, marked = 0, damaged = 0;
  uint64_t tail = 0;         // bytes of a slot cut short at the end
  uint32_t missing = 0;      // records lost from the end (key files knew them)
  bool zeros = false;        // ends in more zeros than a data file holds
  std::string problem;       // the first one found

  bool sound() const { return !refused && problem.empty(); }
  void found(const std::string& p) {
    if (problem.empty()) problem = p;
  }
};

// Why the file cannot be checked, on io.err; marks the findings refused.
void refuse(Findings& f, Streams io, const std::string& why) {
  std::fprintf(io.err, "geospan: %s\n", why.c_str());
  f.refused = true;
}

// The header and state copies (data::check_data_header).
bool check_header(const std::string& path, Findings& f, Streams io) {
  std::string problem;
  switch (data::check_data_header(DIST_DECL, path, &problem)) {
    case data::DataHeader::kInUse:
      refuse(f, io, open_failure("Cannot Open"));
      return false;
    case data::DataHeader::kUnreadable:
      refuse(f, io, problem);
      return false;
    case data::DataHeader::kDamaged:
      f.header_bad = true;
      f.found(problem);
      return false;
    case data::DataHeader::kSound: break;
  }
  return true;
}

// Every slot of the data file, decoded (data::census_slots); with `sums`,
// the entries the records give the keys, in the same pass.
void check_slots(const std::string& path, Findings& f,
                 data::KeySums* sums = nullptr) {
  const data::SlotCensus c = data::census_slots(DIST_DECL, path, sums);
  f.slots = c.slots;
  f.live = c.live;
  f.deleted = c.deleted;
  f.marked = c.marked;
  f.damaged = c.damaged;
  f.tail = c.tail;
  f.zeros = c.zeros;
  if (!c.problem.empty()) f.found(c.problem);
}

// The file is there and its header sound, read under its lock.
bool header_ok(Findings& f, Streams io) {
  const std::string path = data::NAME(DIST);
  if (!data::env()->exists(path)) {
    refuse(f, io, path + " not found in " + working_directory());
    return false;
  }
  return check_header(path, f, io);
}

// What the check has found when a run-time error ends it, for the hook.
Findings* g_findings = nullptr;
bool g_opening = false;  // the error came from OPEN, before the slots were read
Streams g_io;

Findings examine(Streams io) {
  Findings f;
  const std::string path = data::NAME(DIST);
  if (!header_ok(f, io)) return f;
  // A file cut short is found before OPEN, which ends the run on it.
  data::LostTail lost;
  if (data::find_lost_tail(DIST_DECL, &lost) == 0 && lost.zeros) {
    check_slots(path, f);  // names it
    return f;
  }
  if (lost.missing()) {
    f.missing = lost.missing();
    f.found(path + " is cut short: " + count_of(f.missing, "record", "records") +
            " missing at its end (it holds " + std::to_string(lost.holds) +
            " of the " + std::to_string(lost.known) + " its key files know)");
    check_slots(path, f);
    return f;
  }
  // A key file that cannot be used (another declaration's) ends the run in
  // OPEN: the hook reports it, with the slots counted.
  g_findings = &f;
  g_opening = true;
  data::OPEN_READ_ONLY(DIST);
  g_opening = false;
  g_findings = nullptr;
  switch (ERRORCODE()) {
    case data::kOk: break;
    case data::kKeyFileMustBeRebuilt: f.keys_stale = true; break;
    default: {
      std::string m = open_failure("Cannot Open");
      data::CLOSE(DIST);
      refuse(f, io, m);
      return f;
    }
  }
  data::KeySums sums;
  check_slots(path, f, f.keys_stale ? nullptr : &sums);
  if (f.missing) {
    // Reported above; the key files are what still knows those records.
  } else if (f.keys_stale) {
    f.found("the key files must be rebuilt (one is missing, damaged, marked "
            "dirty by a run that did not close, or out of step with " + path + ")");
  } else if (f.damaged == 0) {
    // A key page that cannot be read ends the run here: the hook reports it.
    g_findings = &f;
    std::string k = data::check_file(DIST, &sums);
    g_findings = nullptr;
    if (!k.empty()) f.found(k);
  }
  data::CLOSE(DIST);
  return f;
}

void report(const Findings& f, Streams io) {
  if (f.refused) return;
  const std::string path = data::NAME(DIST);
  if (f.header_bad) {
    std::fprintf(io.out, "%s: header damaged, nothing else checked\n", path.c_str());
  } else {
    std::fprintf(io.out, "%s: header sound; %s: %u live, %u deleted", path.c_str(),
                 count_of(f.slots, "record", "records").c_str(), f.live, f.deleted);
    if (f.marked) std::fprintf(io.out, ", %u set aside as damaged", f.marked);
    if (f.damaged) std::fprintf(io.out, ", %u damaged", f.damaged);
    std::fprintf(io.out, "\n");
    std::fprintf(io.out, "%s: %s\n", "key files",
                 f.missing ? "not compared (records missing)"
                 : f.zeros ? "not compared (no plausible records)"
                 : f.keys_stale ? "must be rebuilt"
                 : f.damaged ? "not compared (damaged records)"
                 : f.problem.empty() ? "agree with the records"
                                     : "do not agree with the records");
  }
  if (f.sound()) {
    std::fprintf(io.out, "sound\n");
  } else {
    std::fprintf(io.out, "first problem: %s\nNOT SOUND\n", f.problem.c_str());
  }
}

// A run-time error while the keys are compared (a damaged key page) is one
// more finding: the report, then exit code 1.
int report_run_time_error(const char* message) {
  if (!g_findings) {
    std::fprintf(g_io.err, "geospan: %s\n", message);
    return 255;
  }
  if (g_opening) check_slots(data::NAME(DIST), *g_findings);
  g_findings->found(message);
  report(*g_findings, g_io);
  const std::string remedy = remedy_for(message);
  if (!remedy.empty()) std::fprintf(g_io.err, "geospan: %s\n", remedy.c_str());
  std::fflush(g_io.out);
  return 1;
}

// Rebuilds the key files; false after a message.
bool rebuild(Streams io) {
  Findings h;
  if (!header_ok(h, io)) {
    if (h.refused) return false;
    report(h, io);
    std::fprintf(io.err, "geospan: a damaged header cannot be repaired\n");
    return false;
  }
  data::Restored lost;
  if (int e = data::restore_lost_tail(DIST_DECL, &lost)) {
    if (e == EWOULDBLOCK) {
      data::post_error(data::kAccessDenied);
      std::fprintf(io.err, "geospan: %s\n", open_failure("Cannot Build").c_str());
    } else {
      std::fprintf(io.err, "geospan: %s cannot be mended: %s\n",
                   data::NAME(DIST).c_str(), platform::files::error_text(e));
    }
    return false;
  }
  if (lost.missing) {
    std::fprintf(io.out, "%s: %s missing at its end: %u restored", data::NAME(DIST).c_str(),
                 count_of(lost.missing, "record was", "records were").c_str(), lost.restored);
    if (lost.restored) std::fprintf(io.out, " from the record copies in %s", lost.from.c_str());
    std::fprintf(io.out, ", %u lost (set aside as damaged)\n", lost.missing - lost.restored);
  }
  // BUILD on the closed file opens the data file alone: key files that do
  // not open (damaged, or made for another declaration) are replaced, not
  // read. The header check above refused a file in use.
  data::BUILD(DIST);
  if (ERRORCODE() != data::kOk) {
    std::string m = build_failure();
    data::CLOSE(DIST);
    std::fprintf(io.err, "geospan: %s\n", m.c_str());
    return false;
  }
  data::CLOSE(DIST);
  std::fprintf(io.out, "key files rebuilt\n");
  return true;
}

}  // namespace

int check_files(bool repair, Streams io) {
  if (repair && !rebuild(io)) return 1;
  g_io = io;
  set_error_hook(report_run_time_error);
  Findings f = examine(io);
  set_error_hook(nullptr);
  report(f, io);
  // A report lost (a full disk under a log file) must not read as "sound".
  errno = 0;
  if (std::fflush(io.out) != 0 || std::ferror(io.out)) {
    std::fprintf(io.err, "geospan: cannot write the standard output: %s\n",
                 std::strerror(errno ? errno : EIO));
    return 1;
  }
  return f.sound() ? 0 : 1;
}

}  // namespace cli

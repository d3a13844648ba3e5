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
// tail, and one whose name key holds another data file's pairs was
// replaced: both are reported before OPEN (which would end the run on
// them). An unfinished import is named, its rows not counted. A key file
// made for another key (key files swapped by hand) ends the open with a
// run-time error, which is reported as a finding.
//
// --repair first takes back from the name key's record copies every record
// the data file lacks (services/data/restore.h: missing at its end or
// damaged; a header that cannot be read is rebuilt from the key file's),
// says how many, then rebuilds the key files with BUILD (which sets aside
// the damaged records left and cuts off a record cut short at the end),
// then checks. For a replaced data file it keeps that file and says so;
// with --keep-copies it keeps the name key's pairs in a new data file
// instead, the one there kept as DIST.DAT.OLD. A data file deleted while
// the name key holds copies of pairs is named by the check and made again
// from them by the repair. Rebuilding before the
// compare means a key file too damaged to be read (which ends a compare
// with a run-time error, reported as the check's finding) is no obstacle
// to the repair.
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
  bool foreign = false;      // the key files are of another data file
  bool import_left = false;  // an import that did not finish
  uint32_t unfinished = 0;   // its rows, not counted
  std::string copies_in;     // a key file that can mend a damaged header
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
  f.import_left = c.import_left;
  f.unfinished = c.unfinished;
  if (!c.problem.empty()) f.found(c.problem);
}

// The file is there and its header sound, read under its lock.
bool header_ok(Findings& f, Streams io) {
  const std::string path = data::NAME(DIST);
  if (!data::env()->exists(path)) {
    std::string why = path + " not found in " + working_directory();
    data::CopySource src;
    if (data::copies_of_pairs(data::env(), DIST_DECL, path, &src))
      why += ", but " + src.path + " holds the copies of " +
             std::to_string(src.header.count) +
             " of its pairs: \"geospan check --repair\" takes them back";
    refuse(f, io, why);
    return false;
  }
  return check_header(path, f, io);
}

// A name key holding the copies of another data file's pairs: DIST.DAT
// was replaced.
bool find_foreign(data::Foreign* other) {
  const std::string path = data::NAME(DIST);
  uint64_t id = 0;
  return data::data_file_id(DIST_DECL, &id) == 0 && id != 0 &&
         data::find_foreign_copies(data::env(), DIST_DECL, path, id, other);
}

// What the check has found when a run-time error ends it, for the hook.
Findings* g_findings = nullptr;
bool g_in_open = false;  // only a key declaration that differs is a finding
Streams g_io;

Findings examine(Streams io) {
  Findings f;
  const std::string path = data::NAME(DIST);
  if (!header_ok(f, io)) {
    data::CopySource src;
    if (f.header_bad && data::find_copies(data::env(), DIST_DECL, path, 0, &src))
      f.copies_in = src.path;
    return f;
  }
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
  data::Foreign other;
  if (find_foreign(&other)) {
    f.foreign = true;
    f.found(path + " is not the data file " + other.path + " was made for: " +
            other.path + " holds " + count_of(other.pairs, "pair", "pairs") +
            " of another data file. \"geospan check --repair\" keeps the "
            "records of " + path + " and rebuilds the key files without those "
            "pairs; \"geospan check --repair --keep-copies\" keeps those pairs "
            "instead (and " + path + " as " + path + ".OLD)");
    check_slots(path, f);
    return f;
  }
  data::KeySums sums;
  check_slots(path, f, &sums);
  // A key file made for another key (key files swapped by hand) ends the
  // open with a run-time error: a finding too, which the hook reports.
  g_findings = &f;
  g_in_open = true;
  data::OPEN_READ_ONLY(DIST);
  g_in_open = false;
  g_findings = nullptr;
  switch (ERRORCODE()) {
    case data::kOk: break;
    // Posted for an unfinished import as well, with the keys open.
    case data::kKeyFileMustBeRebuilt: f.keys_stale = !f.import_left; break;
    default: {
      std::string m = open_failure("Cannot Open");
      data::CLOSE(DIST);
      refuse(f, io, m);
      return f;
    }
  }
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
    if (k == "not open with usable keys") {
      f.keys_stale = true;
      f.found("the key files must be rebuilt (one is missing, damaged, marked "
              "dirty by a run that did not close, or out of step with " + path + ")");
    } else if (!k.empty()) {
      f.found(k);
    }
  }
  data::CLOSE(DIST);
  return f;
}

void report(const Findings& f, Streams io) {
  if (f.refused) return;
  const std::string path = data::NAME(DIST);
  if (f.header_bad) {
    std::fprintf(io.out, "%s: header damaged, nothing else checked\n", path.c_str());
    if (!f.copies_in.empty())
      std::fprintf(io.out, "%s holds the copies of its pairs: \"geospan check --repair\" "
                   "rebuilds the header from it and takes them back\n", f.copies_in.c_str());
  } else {
    std::fprintf(io.out, "%s: header sound; %s: %u live, %u deleted", path.c_str(),
                 count_of(f.slots, "record", "records").c_str(), f.live, f.deleted);
    if (f.marked) std::fprintf(io.out, ", %u set aside as damaged", f.marked);
    if (f.damaged) std::fprintf(io.out, ", %u damaged", f.damaged);
    std::fprintf(io.out, "\n");
    if (f.import_left)
      std::fprintf(io.out, "%s: an import that did not finish: its %s not "
                   "records and are not counted (the next start or command cuts "
                   "them off)\n", path.c_str(),
                   count_of(f.unfinished, "row is", "rows are").c_str());
    std::fprintf(io.out, "%s: %s\n", "key files",
                 f.foreign ? "not compared (made for another data file)"
                 : f.missing ? "not compared (records missing)"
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
  if (!g_findings || (g_in_open && ERRORCODE() != data::kInvalidRecordDeclaration)) {
    std::fprintf(g_io.err, "geospan: %s\n", message);
    return 255;
  }
  g_findings->found(message);
  report(*g_findings, g_io);
  const std::string remedy = remedy_for(message);
  if (!remedy.empty()) std::fprintf(g_io.err, "geospan: %s\n", remedy.c_str());
  std::fflush(g_io.out);
  return 1;
}

// Rebuilds the key files; false after a message.
bool rebuild(Streams io, bool keep_copies) {
  Findings h;
  const std::string path = data::NAME(DIST);
  // A data file that is missing is made from the name key's copies, when
  // it holds any; without them there is nothing to repair.
  data::CopySource src;
  const bool made_anew = !data::env()->exists(path) &&
                    data::copies_of_pairs(data::env(), DIST_DECL, path, &src);
  if (!made_anew && !header_ok(h, io) && h.refused) return false;
  data::Foreign other;
  const bool foreign = !h.header_bad && find_foreign(&other);
  if (keep_copies && foreign) {
    data::Restored taken;
    std::string kept;
    if (int e = data::take_copies(DIST_DECL, &taken, &kept)) {
      if (e == EWOULDBLOCK) {
        data::post_error(data::kAccessDenied);
        std::fprintf(io.err, "geospan: %s\n", open_failure("Cannot Build").c_str());
      } else if (e == EEXIST) {
        std::fprintf(io.err, "geospan: %s is in the way of keeping %s: move it away, "
                     "then repair again\n", kept.c_str(), path.c_str());
      } else {
        std::fprintf(io.err, "geospan: %s cannot be made from %s: %s\n", path.c_str(),
                     other.path.c_str(), platform::files::error_text(e));
      }
      return false;
    }
    std::fprintf(io.out, "%s: kept as %s; a new %s made from the %s in %s\n",
                 path.c_str(), kept.c_str(), path.c_str(),
                 count_of(taken.restored, "pair", "pairs").c_str(),
                 other.path.c_str());
  } else if (foreign) {
    std::fprintf(io.out, "%s: keeping its records; the %s that %s holds of "
                 "another data file are not kept (\"geospan check --repair "
                 "--keep-copies\" keeps those instead)\n", path.c_str(),
                 count_of(other.pairs, "pair", "pairs").c_str(), other.path.c_str());
  }
  data::Restored lost;
  if (int e = data::restore_from_copies(DIST_DECL, &lost, keep_copies && !foreign)) {
    if (e == EWOULDBLOCK) {
      data::post_error(data::kAccessDenied);
      std::fprintf(io.err, "geospan: %s\n", open_failure("Cannot Build").c_str());
    } else {
      std::fprintf(io.err, "geospan: %s cannot be mended: %s\n",
                   data::NAME(DIST).c_str(), platform::files::error_text(e));
    }
    return false;
  }
  if (lost.waiting) {
    std::fprintf(io.out, "%s: %s missing or damaged; %s holds copies of %u, but it is "
                 "older than %s (made before its last changes): they may be of pairs "
                 "changed or deleted since. Nothing was changed. \"geospan check --repair "
                 "--keep-copies\" takes them back as they were; moving the key files away "
                 "first rebuilds without them\n", path.c_str(),
                 count_of(lost.missing, "record is", "records are").c_str(),
                 lost.from.c_str(), lost.waiting, path.c_str());
    return false;
  }
  if (lost.made)
    std::fprintf(io.out, "%s: was missing; made again from %s\n", path.c_str(),
                 lost.from.c_str());
  else if (lost.header)
    std::fprintf(io.out, "%s: header rebuilt from %s\n", path.c_str(), lost.from.c_str());
  if (lost.missing) {
    std::fprintf(io.out, "%s: %s missing or damaged: %u restored", path.c_str(),
                 count_of(lost.missing, "record was", "records were").c_str(), lost.restored);
    if (lost.restored) std::fprintf(io.out, " from the record copies in %s", lost.from.c_str());
    if (lost.missing > lost.restored)
      std::fprintf(io.out, ", %u lost (set aside as damaged)", lost.missing - lost.restored);
    if (lost.older && lost.restored)
      std::fprintf(io.out, " (%s is older than %s: as they were when it was made)",
                   lost.from.c_str(), path.c_str());
    std::fprintf(io.out, "\n");
  }
  if (h.header_bad && !lost.header) {
    Findings again;
    if (!header_ok(again, io)) {
      if (again.refused) return false;
      report(again, io);
      std::fprintf(io.err, "geospan: a damaged header cannot be repaired: no key "
                   "file holds copies of its records that vouch for it\n");
      return false;
    }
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

int check_files(bool repair, Streams io, bool keep_copies) {
  if (repair && !rebuild(io, keep_copies)) return 1;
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

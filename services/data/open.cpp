// open.cpp: OPEN, CREATE and CLOSE of a data file and its key files.
//
// OPEN reads the data file header and tail and each key file header,
// nothing more; it first asks the file backend to fetch them together with
// the pages the first reads by key need (see hint_start).
// A key file that is missing, damaged, marked dirty or out of step with the
// data file (other file id, state seq or slot count) posts 46, so that the
// start rebuilds it; the data file stays open for BUILD. OPEN_READ_ONLY
// opens every handle for reading only (and still takes the lock), so that
// a checker can look at the files without any chance of changing them.
// A data file that is missing or empty while its name key holds copies of
// pairs ends OPEN and CREATE naming it: nothing is made over the copies.
//
// CLOSE after a run that changed the file: key pages to disk and flushed,
// then the data file's state seq moves on (other copy, flushed), then each
// key header is marked clean with that seq. A run that changed nothing
// writes nothing.
//
// mark_keys_for_rebuild opens the files as OPEN does and marks each key
// file's header dirty, so that the next OPEN rebuilds it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>

#include "platform/files/env.h"
#include "services/data/data_ops.h"
#include "services/data/open_data.h"
#include "services/data/restore.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

using platform::files::Mode;

uint64_t new_file_id() {
  uint64_t id = uint64_t(
      std::chrono::steady_clock::now().time_since_epoch().count());
  std::random_device rd;
  id ^= (uint64_t(rd()) << 32) ^ rd();
  return id ? id : 1;
}

// Reads both state copies and takes the valid one with the higher seq.
bool read_state(const uint8_t* header, uint64_t* seq, uint32_t* copy) {
  uint64_t s[2];
  bool ok[2];
  for (uint32_t c = 0; c < 2; ++c)
    ok[c] = decode_state(header + kStateOffset[c], c, &s[c]);
  if (!ok[0] && !ok[1]) return false;
  *copy = (ok[0] && (!ok[1] || s[0] >= s[1])) ? 0 : 1;
  *seq = s[*copy];
  return true;
}

// A start reads the data file's header and last slot and then each key
// file's header, root and upper pages (a packed tree ends with them), one
// after another. Asked for together first, a device that has none of them
// in memory fetches them at once.
constexpr uint64_t kKeyHeadHint = 16 * kBlockSize;  // header, first leaves
constexpr uint64_t kKeyTailHint = 16 * kBlockSize;

void hint_start(FileState& st) {
  st.env()->will_need(st.path(), kBlockSize, kBlockSize);
  for (int i = 0; i < st.decl().key_count; ++i)
    st.env()->will_need(key_path(st.path(), i + 1), kKeyHeadHint, kKeyTailHint);
}

// A load that was not committed (a stop half way): its slots are no
// records. A handle that may write cuts them off and clears the mark.
void drop_load(FileState& st, uint32_t committed) {
  DataFile& df = st.data();
  df.cut_to(committed);
  if (st.read_only()) {
    df.set_load_left();
    return;
  }
  uint64_t end = df.geo().end_of(committed);
  int e = 0;
  if (df.size() > end) {
    e = st.env()->truncate(st.fd(), end);
    if (!e) e = st.env()->sync(st.fd());
    if (!e) df.set_size(end);
  }
  uint8_t zero[kStateSize] = {};
  if (!e) e = st.env()->pwrite(st.fd(), zero, kStateSize, kLoadMarkOffset);
  if (!e) e = st.env()->sync(st.fd());
  if (e) st.fail(kWriteFault, e, "cannot cut off an unfinished load");
}

// A data file that is not there, or empty (what a CREATE that stopped
// leaves), while its name key holds copies of pairs was deleted or
// emptied: a CREATE over it would lose the only copies left. Key files
// that hold no pair (every one deleted, or a name key lost as well) stand
// in nobody's way. Otherwise the run ends naming the file, after letting
// go of `held` (the empty file's handle, -1 for none).
void check_not_lost(FileState& st, bool empty, int held = -1) {
  CopySource src;
  if (!copies_of_pairs(st.env(), st.decl(), st.path(), &src)) return;
  if (held >= 0) st.env()->close(held);
  const std::string pairs = std::to_string(src.header.count);
  if (!empty)
    st.fail(kInvalidDataFile, 0,
            "missing, but " + src.path + " holds the copies of " + pairs +
                " of its pairs (\"geospan check --repair\" takes them back "
                "from there)");
  uint32_t known = 0;
  for (int i = 0; i < st.decl().key_count; ++i) {
    KeyHeader h;
    if (read_key_header(st.env(), key_path(st.path(), i + 1), &h))
      known = std::max(known, h.slots);
  }
  st.fail(kInvalidDataFile, 0,
          "cut short: " + std::to_string(known) +
              " records missing at its end (it holds 0 of the " +
              std::to_string(known) + " its key files know)");
}

// A name key that holds the copies of another data file's pairs: this
// one was put in the place of the file they belong to. Neither is damaged
// and the two disagree, so nothing is rebuilt over the copies.
void check_foreign(FileState& st) {
  Foreign other;
  if (find_foreign_copies(st.env(), st.decl(), st.path(), st.data().file_id(), &other))
    st.fail(kInvalidDataFile, 0,
            "is not the data file its key files were made for: " + other.path +
                " holds " + std::to_string(other.pairs) +
                " pairs of another data file (\"geospan check\" tells the two "
                "apart; \"geospan check --repair\" keeps this file, with "
                "--keep-copies those pairs)");
}

}  // namespace

namespace {
int g_refusal = 0;  // the errno behind the last 5
}  // namespace

int access_refusal() { return g_refusal; }

int open_error_code(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return kPathNotFound;
    // A directory where the data file should be is refused like a file the
    // user may not open, so the start shows its stop box.
    case EACCES: case EPERM: case EROFS: case EWOULDBLOCK: case EISDIR:
      g_refusal = err;
      return kAccessDenied;
    default: return 0;
  }
}

// Opens and locks the data file at st.path() (read-write unless read-only)
// and makes sure that the file locked is the one the path names: another
// program may have renamed a new file over it between the open and the
// lock (a CREATE does). 0 with *fd locked, or the errno (EWOULDBLOCK when
// another program holds the lock).
int open_locked(FileState& st, Mode mode, int* fd) {
  for (int tries = 0;; ++tries) {
    int e = st.env()->open(st.path(), mode, fd);
    if (e) return e;
    e = st.env()->lock(*fd);
    bool same = true;
    if (!e) e = st.env()->same_file(*fd, st.path(), &same);
    if (!e && same) return 0;
    st.env()->close(*fd);
    *fd = -1;
    if (e) return e;
    if (tries == 100) return EWOULDBLOCK;  // replaced again and again
  }
}

int open_data(FileState& st) {
  st.close_keys();
  st.data().start(env(), data_path(st.decl()));
  hint_start(st);
  platform::files::Env* fs = st.env();
  const std::string& path = st.path();
  int fd = -1;
  int e = open_locked(st, st.read_only() ? Mode::kRead : Mode::kReadWrite, &fd);
  if (!st.read_only() && (e == EACCES || e == EPERM || e == EROFS)) {
    if (fs->open(path, Mode::kRead, &fd) == 0) {
      fs->close(fd);
      return kFileOpenedReadOnly;
    }
  }
  if (e == ENOENT) {
    size_t slash = path.rfind('/');
    bool dir_missing = slash != std::string::npos && slash > 0 &&
                       !fs->exists(path.substr(0, slash));
    if (dir_missing) return kPathNotFound;
    check_not_lost(st, false);
    return kFileNotFound;
  }
  if (e) {
    if (int code = open_error_code(e)) return code;
    st.fail(kReadFault, e, "cannot be opened");
  }
  // An empty file is what a CREATE that stopped before its header leaves
  // (it holds the name while the files are made): no data file yet.
  uint64_t size = 0;
  if (fs->size(fd, &size) == 0 && size == 0) {
    fs->close(fd);
    check_not_lost(st, true);
    return kFileNotFound;
  }
  st.data().take(fd);
  return check_data(st);
}

int check_data(FileState& st) {
  DataFile& df = st.data();
  platform::files::Env* fs = st.env();
  uint8_t header[kBlockSize];
  size_t got = 0;
  uint64_t size = 0;
  uint64_t file_id = 0;
  int e = fs->pread(st.fd(), header, kBlockSize, 0, &got);
  if (!e) e = fs->size(st.fd(), &size);
  if (e) st.fail(kReadFault, e, "header read failed");
  switch (check_header(st.decl(), header, got, &file_id)) {
    case HeaderCheck::kDamaged:
      st.fail(kInvalidDataFile, 0, "not a data file or its header is damaged");
    case HeaderCheck::kDiffers:
      st.fail(kInvalidRecordDeclaration, 0,
              "stored declaration differs from the program's");
    case HeaderCheck::kOk: break;
  }
  uint64_t close_seq = 0;
  uint32_t close_copy = 0;
  if (!read_state(header, &close_seq, &close_copy))
    st.fail(kInvalidDataFile, 0, "file state is damaged");
  uint32_t committed = 0;
  const bool load_pending = decode_load_mark(header + kLoadMarkOffset, &committed);
  const DataGeometry geo(st.decl().record_length);
  Tail tail;
  e = read_tail(fs, st.fd(), size, geo, &tail);
  if (e == EIO) st.fail(kInvalidDataFile, 0, "ends before its last record");
  if (e) st.fail(kReadFault, e, "read of the last records failed");
  // Zeros at the end of an unfinished load are its own, cut off with it.
  if (tail.zeros && load_pending) tail = Tail{committed, 0, 0, 0};
  if (tail.zeros)
    st.fail(kInvalidDataFile, 0,
            "damaged: it ends in " + std::to_string(tail.zeros) +
                " or more bytes of zeros where records should be (" +
                std::to_string(size) + " bytes in all)");
  df.found(st.decl(), file_id, close_seq, close_copy, size, tail);
  if (load_pending) drop_load(st, committed);
  // A damaged last slot that a key file knew as a record counts after all.
  // Fewer slots than a key file knew is damage, not a stale key file: the
  // lost records would go without a word if it were rebuilt.
  bool unclean = false;
  uint32_t known = 0;
  for (int i = 0; i < st.decl().key_count; ++i) {
    KeyHeader h;
    if (!read_key_header(fs, key_path(st.path(), i + 1), &h) ||
        h.file_id != file_id)
      continue;
    if (df.torn() && h.slots >= df.torn()) df.torn_is_record();
    if (h.dirty) unclean = true;
    if (h.slots > known) known = h.slots;
  }
  df.set_unclean(unclean);
  if (known > df.slots())
    st.fail(kInvalidDataFile, 0,
            "cut short: " + std::to_string(known - df.slots()) +
                " records missing at its end (it holds " +
                std::to_string(df.slots()) + " of the " + std::to_string(known) +
                " its key files know)");
  df.reset_cache();
  st.opened();
  return kOk;
}

// Opens the key files; 46 when one must be rebuilt, 67 when one is read-only.
int open_keys(FileState& st) {
  const FileDecl& d = st.decl();
  const DataFile& df = st.data();
  st.close_keys();
  bool rebuild = false;
  for (int i = 0; i < d.key_count; ++i) {
    st.add_key(std::make_unique<KeyFile>(st.env(), &st, d.keys[i], i + 1,
                                         key_path(st.path(), i + 1),
                                         d.record_length));
    KeyFile& k = st.key(i);
    int err = 0;
    switch (k.open(df.file_id(), df.close_seq(), df.slots(), &err,
                   st.read_only())) {
      case KeyOpen::kOk: break;
      case KeyOpen::kMissing: case KeyOpen::kStale: rebuild = true; break;
      case KeyOpen::kDiffers:
        st.fail(k.path(), kInvalidRecordDeclaration, 0,
                "stored key declaration differs from the program's");
      case KeyOpen::kReadOnly: st.drop(); return kFileOpenedReadOnly;
      case KeyOpen::kFailed:
        st.fail(k.path(), kReadFault, err, "cannot be opened");
    }
  }
  if (rebuild) {
    for (auto& k : st.keys()) k->close();
    return kKeyFileMustBeRebuilt;
  }
  st.keys_opened();
  return kOk;
}

namespace {

// Whether the data file could be opened for changes.
bool may_write(FileState& st) {
  int fd = -1;
  if (st.env()->open(st.path(), Mode::kReadWrite, &fd)) return false;
  st.env()->close(fd);
  return true;
}

void open_file(File& f, bool read_only) {
  FileState& st = f.state();
  st.name_op("OPEN");
  if (st.open()) return post_error(kFileAlreadyOpen);
  st.choose_read_only(read_only);
  int code = open_data(st);
  if (code == kOk) check_foreign(st);
  if (code == kOk) code = open_keys(st);
  // The rows of an unfinished load go before anything reads the file: a
  // handle that may not write leaves that to an open for changes (46),
  // unless the file may not be written at all (then they stay, uncounted).
  if (code == kOk && st.data().load_left() && may_write(st)) code = kKeyFileMustBeRebuilt;
  post_error(code);
}

}  // namespace

void OPEN(File& f) { open_file(f, false); }

void OPEN_READ_ONLY(File& f) { open_file(f, true); }

void CREATE(File& f) {
  FileState& st = f.state();
  st.name_op("CREATE");
  if (st.open()) return post_error(kFileAlreadyOpen);
  st.choose_read_only(false);
  st.close_keys();
  st.data().start(env(), data_path(f.decl()));
  platform::files::Env* fs = st.env();
  const std::string& path = st.path();
  // The name is taken, and locked, before anything is made: an empty file
  // created exclusively, or one found empty (a CREATE that stopped). A data
  // file found instead (another program made it meanwhile) is opened as
  // OPEN does, and one in use is refused as OPEN refuses it; so two
  // programs creating at once make one file, not one each.
  int old = -1;
  for (int tries = 0; old < 0; ++tries) {
    int e = open_locked(st, Mode::kReadWrite, &old);
    if (e == ENOENT) {
      check_not_lost(st, false);
      e = fs->open(path, Mode::kCreateNew, &old);
      if (!e) e = fs->lock(old);
      // Another program may have locked the new file first, made the data
      // file over it and let go of it: what is locked then is no longer
      // the file the name names, and its emptiness means nothing.
      bool same = true;
      if (!e) e = fs->same_file(old, path, &same);
      if (!e && !same) e = EWOULDBLOCK;
      if (e && old >= 0) fs->close(old);
      if (e == EEXIST || e == EWOULDBLOCK) {
        old = -1;
        if (tries < 100) continue;
      }
    }
    if (e) {
      old = -1;
      int code = open_error_code(e);
      if (code == kFileNotFound) code = kPathNotFound;  // no such directory
      if (!code) st.fail(kWriteFault, e, "cannot be created");
      return post_error(code);
    }
  }
  uint64_t size = 0;
  if (int e = fs->size(old, &size)) st.fail(kReadFault, e, "size unknown");
  if (size == 0) check_not_lost(st, true, old);
  if (size > 0) {
    fs->close(old);
    open_file(f, false);
    return;
  }
  uint64_t id = new_file_id();
  KeyHeader base;
  base.file_id = id;
  int code = kOk;
  for (int i = 0; i < f.decl().key_count && code == kOk; ++i) {
    int e = write_key_file(fs, key_path(path, i + 1), f.decl().keys[i],
                           i + 1, nullptr, 0, nullptr,
                           f.decl().record_length, base, path);
    if (e && !(code = open_error_code(e))) {
      fs->close(old);
      st.fail(key_path(path, i + 1), kWriteFault, e, "cannot be written");
    }
    if (code == kFileNotFound) code = kPathNotFound;  // no such directory
  }
  if (code == kOk) code = create_data(st, id);
  fs->close(old);
  if (code == kOk) code = check_data(st);
  if (code == kOk) code = open_keys(st);
  post_error(code);
}

int create_data(FileState& st, uint64_t id) {
  uint8_t header[kBlockSize];
  if (!encode_header(st.decl(), id, header))
    st.fail(kInvalidRecordDeclaration, 0, "declaration too large to store");
  platform::files::Env* fs = st.env();
  std::string tmp = st.path() + ".NEW";
  int fd = -1;
  int e = fs->open(tmp, Mode::kCreate, &fd);
  if (e == EISDIR) st.fail(tmp, kWriteFault, 0, kTempIsDirectory);
  if (e) {
    if (int code = open_error_code(e)) return code == kFileNotFound ? kPathNotFound : code;
    st.fail(kWriteFault, e, "cannot be created");
  }
  e = fs->lock(fd);
  if (!e) e = fs->pwrite(fd, header, kBlockSize, 0);
  if (!e) e = fs->sync(fd);
  if (!e) e = fs->rename(tmp, st.path());
  if (!e) e = fs->sync_dir(st.path());
  if (e) {
    fs->close(fd);
    fs->unlink(tmp);
    st.fail(kWriteFault, e, "cannot be created");
  }
  st.data().take(fd);
  return kOk;
}

void CLOSE(File& f) {
  FileState& st = f.state();
  st.name_op("CLOSE");
  post_error(kOk);
  if (!st.open()) return;
  if (st.changed() && st.keys_ok()) {
    st.check_still_named();
    for (auto& k : st.keys()) k->flush();
    uint64_t seq = st.data().close_seq() + 1;
    uint32_t copy = st.data().close_copy() ^ 1;
    uint8_t state[kStateSize];
    encode_state(state, copy, seq);
    int e = st.env()->pwrite(st.fd(), state, kStateSize, kStateOffset[copy]);
    if (!e) e = st.env()->sync(st.fd());
    if (e) st.fail(kWriteFault, e, "state write failed");
    st.data().closed_as(seq, copy);
    for (auto& k : st.keys()) k->mark_clean(seq, st.slots());
  }
  st.drop();
}

void mark_keys_for_rebuild(File& f) {
  FileState& st = f.state();
  if (st.open()) st.drop();
  st.name_op("OPEN");
  st.choose_read_only(false);
  if (open_data(st) == kOk && open_keys(st) == kOk)
    for (auto& k : st.keys()) k->try_mark_dirty();
  st.drop();
}

}  // namespace data

// restore.h: pairs that the data file lacks, taken back from the record
// copies in the name key's leaves.
//
// Every pair is held twice: in its DIST.DAT slot and, when it has a name,
// as the record copy in a DIST.K02 leaf. Before a key file is rewritten,
// every pair that it holds and the data file lacks (a damaged or zeroed
// slot, a file cut short or emptied, a header that cannot be read) is
// written back to the data file and flushed; only then are the keys
// rebuilt, so no damage confined to one of the two files loses a pair, and
// a stop at any point of a repair leaves the key file that still holds the
// copies. The copies are read page by page without the tree: a leaf counts
// when its seal, its own page number and the key value of each copy agree.
// The key file is found by its header, whatever its name (key files
// swapped by hand are found too), and only for a data file of its file id.
// A key file marked dirty (a run that did not close) is used as well: its
// leaves on disk may be older than the last change, but a copy is only
// taken for a slot that holds no record at all. One older than the data
// file (put back from a copy made before the last changes) gives nothing
// back unless the user asks: its copies may be of pairs deleted or changed
// since.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/data/data_ops.h"
#include "services/data/keys/key_file.h"

namespace data {

struct LostTail {
  uint32_t holds = 0;  // slots the data file holds
  uint32_t known = 0;  // slots its key files know (0: none knows any)
  uint64_t zeros = 0;  // damage of another kind: a tail of zeros (Tail)
  uint32_t missing() const { return known > holds ? known - holds : 0; }
};

// Looks at the data file of d and its key files' headers; 0 or an errno.
// The caller holds no handle of them.
int find_lost_tail(const FileDecl& d, LostTail* t);

// A key file that holds record copies.
struct CopySource {
  std::string path;
  KeyHeader header;
  int key = -1;  // its key in the declaration
};

// Finds the key file beside data_path that holds record copies for the
// data file of that id (0: any, for a data file whose header is lost).
bool find_copies(platform::files::Env* env, const FileDecl& d,
                 const std::string& data_path, uint64_t file_id,
                 CopySource* out);

// Whether the key file of that header is older than the data file at its
// state seq: made before a run that closed since (a key file put back from
// a copy), so its record copies may be of pairs changed or deleted since
// and none is taken back. A dirty one a seq behind is a close cut short
// after its pages were flushed, so it is current.
bool copies_older(const KeyHeader& h, uint64_t data_seq);

// The key file beside data_path that holds record copies of at least one
// pair: a data file missing there (deleted, or never renamed into place)
// is not made anew over it, since only the copies would be left.
bool copies_of_pairs(platform::files::Env* env, const FileDecl& d,
                     const std::string& data_path, CopySource* out);

// Calls got(n, record) for each intact copy of a slot n for which want(n),
// in leaf order (a record number may come twice from a dirty key file: the
// caller takes the first).
void each_copy(platform::files::Env* env, const FileDecl& d,
               const CopySource& src, const std::function<bool(uint32_t)>& want,
               const std::function<void(uint32_t, const uint8_t*)>& got);

struct Restored {
  uint32_t missing = 0;   // records the data file lacked
  uint32_t restored = 0;  // of them, taken back from record copies
  bool header = false;    // the header was rebuilt from the key file's
  bool older = false;     // the key file is older (copies_older)
  uint32_t waiting = 0;   // its copies not taken, nothing changed (older)

  bool made = false;      // the data file was missing: made from the copies
  std::string from;       // the key file they came from ("" none)
};

// Mends the data file of d from the record copies, under its lock: each
// slot up to the count its key files know that is missing or damaged is
// written from its copy; a missing one without a copy is written as set
// aside ('X'), so that record numbers stay as they were (a damaged one is
// left for BUILD to set aside). A header that cannot be read is rebuilt
// from the declaration and the key file's (file id, state seq) when the key
// file vouches for the file: it knows at least as many slots as the file
// holds. A data file that is missing while a key file holds copies of
// pairs is made (empty, then mended as one whose header is lost; a stop
// half way leaves an empty file, which a repair mends in turn). Everything
// is flushed before it returns. 0 or an errno
// (EWOULDBLOCK: in use); nothing to mend: 0 with r->missing 0. Copies in
// a key file older than the data file are taken only with take_older;
// without it their number goes to r->waiting and nothing is changed.
int restore_from_copies(const FileDecl& d, Restored* r, bool take_older = false);

// The other side of a replaced data file (see Foreign below): the data
// file there is kept as "<name>.OLD" (refused with EEXIST when that name is
// taken), and a new data file is made from the name key's record copies,
// its header from the key file's, and renamed into place. 0 or an errno.
int take_copies(const FileDecl& d, Restored* r, std::string* kept_as);

// A key file that holds record copies of another data file (another file
// id): the data file was replaced. The two disagree and neither is
// damaged, so nothing is rebuilt over it without the user's word.
struct Foreign {
  std::string path;
  uint64_t pairs = 0;  // the entries (pairs) it holds
};
// The file id in the header of d's data file (0 when the header is not
// sound); 0 or an errno.
int data_file_id(const FileDecl& d, uint64_t* id);
bool find_foreign_copies(platform::files::Env* env, const FileDecl& d,
                         const std::string& data_path, uint64_t file_id,
                         Foreign* out);

}  // namespace data

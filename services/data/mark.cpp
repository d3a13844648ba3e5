// mark.cpp: mark_keys_for_rebuild (see data_ops.h).
#include "services/data/data_ops.h"
#include "services/data/open_data.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {

void mark_keys_for_rebuild(File& f) {
  FileState& st = f.state();
  if (st.open) st.drop();
  st.op = "OPEN";
  st.read_only = false;
  // When open_keys returns 46 the marking is skipped: some key file is already missing or stale,
  // so the next OPEN posts 46 anyway.
  if (open_data(st) == kOk && open_keys(st) == kOk)
    for (auto& k : st.keys) k->try_mark_dirty();
  st.drop();
}

}  // namespace data

// slot_scan.h: the slots of an open data file read in record order, in
// large reads (private to the data services).
#pragma once

#include <cstdint>
#include <functional>

#include "services/data/dat_format.h"

namespace data {

class FileState;

// Calls each(n, state, live record) for the slots that hold records (none
// of a load under way) in order (the
// record is null unless the slot is live), reading runs of whole blocks,
// until each returns false. A damaged slot, or one that cannot be read,
// ends the run as FileState::read_slot does.
void scan_slots(FileState& st,
                const std::function<bool(uint32_t n, SlotState s,
                                         const uint8_t* record)>& each);

}  // namespace data

// processors.h: how many processors this process may run on.
//
// The machine's count is not the answer when the process is held to some of
// them (taskset, a container's cpuset): threads sized by the machine would
// then take turns on too few processors and slow each other down.
#pragma once

namespace platform {

// The processors this process may run on: those its affinity mask names,
// or the machine's count where the system has no such mask; at least 1.
int processors();

}  // namespace platform

// crc32c.h: CRC-32C (Castagnoli), the checksum of record slots and key pages.
//
// Uses the SSE4.2 instruction when the processor has it, else a table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace data {

// Extends `crc` (0 to start) over n bytes.
uint32_t crc32c(uint32_t crc, const void* data, size_t n);
// The same by table alone, whatever the processor (the fallback, for tests).
uint32_t crc32c_portable(uint32_t crc, const void* data, size_t n);

}  // namespace data

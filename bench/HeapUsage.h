#pragma once

#include <cstddef>

namespace bench
{
/** Bytes currently allocated through malloc and operator new by the whole program (usable sizes). */
std::size_t heapBytesInUse() noexcept;
} // namespace bench

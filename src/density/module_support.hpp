// Shared mechanics of the module allocate, deallocate and size routines.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

#include "common/error.hpp"
#include "common/farray.hpp"

namespace vq::density::detail {

// Fails with the module's allocation message when any array is already allocated.
template <class... A>
void require_unallocated(const char* message, const A&... arrays) {
  if ((arrays.allocated() || ...)) throw vq::Error(message);
}

// Runs the allocations; running out of memory gives the module's message
// too, with what was asked for.
template <class F>
void allocating(const char* message, F&& body) {
  try {
    body();
  } catch (const std::bad_alloc& e) {
    const std::string asked = vq::allocation_request(e);
    throw vq::Error(asked.empty() ? std::string(message) : std::string(message) + ": " + asked);
  } catch (const std::length_error&) {
    throw vq::Error(message);
  }
}

// Releases the arrays in order; the first one not allocated stops with the
// module's deallocation message (the ones released before it stay released).
template <class... A>
void release(const char* message, A&... arrays) {
  auto one = [&](auto& a) {
    if (!a.allocated()) throw vq::Error(message);
    a.deallocate();
  };
  (one(arrays), ...);
}

template <class... A>
std::size_t entries(const A&... arrays) {
  return (arrays.size() + ...);
}

}  // namespace vq::density::detail

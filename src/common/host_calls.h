// Calls into the host's objects through their header's function table.
//
// Every wrapper tolerates a null object, a null table and a missing entry:
// a host that gave less than we need costs us the feature, never a crash.
#ifndef SPMORV_COMMON_HOST_CALLS_H_
#define SPMORV_COMMON_HOST_CALLS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "spmorv/host_abi.h"

// True when the table `fns` is there and holds the entry `member` (a host
// built against an older, shorter table lacks the newer entries).
#define SPMORV_HOST_HAS(fns, member)                                                    \
  ((fns) != nullptr &&                                                                  \
   (fns)->Size >= offsetof(THostFunctions, member) + sizeof((fns)->member) &&          \
   (fns)->member != nullptr)

namespace spmorv::host {

// The function table of a host object (its 4-byte header), or null.
const THostFunctions* FunctionsOf(const void* object);

// A scope that holds a host lock (list or critical section) while it lives.
class ListLockGuard {
 public:
  ListLockGuard(const THostFunctions* fns, void* list);
  ~ListLockGuard();
  ListLockGuard(const ListLockGuard&) = delete;
  ListLockGuard& operator=(const ListLockGuard&) = delete;

 private:
  const THostFunctions* fns_;
  void* list_;
};

class SectionGuard {
 public:
  SectionGuard(const THostFunctions* fns, void* section);
  ~SectionGuard();
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;

 private:
  const THostFunctions* fns_;
  void* section_;
};

// A host text field's value ("" for null).
inline const char* TextOf(const char* field) { return field != nullptr ? field : ""; }
std::u16string WideTextOf(const char16_t* field);

// Item count and item of a host collection; 0 / null when unavailable.
int32_t CollectionCount(void* collection);
void* CollectionItem(void* collection, int32_t index);

}  // namespace spmorv::host

#endif  // SPMORV_COMMON_HOST_CALLS_H_

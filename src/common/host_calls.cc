/*
 * Finds an object's function table through its header and calls an entry only after
 * SPMORV_HOST_HAS has confirmed it. The two guards pair a lock call in the constructor with the
 * unlock call in the destructor.
 */
#include "common/host_calls.h"

namespace spmorv::host {

const THostFunctions* FunctionsOf(const void* object) {
  if (object == nullptr) return nullptr;
  return static_cast<const THostHeader*>(object)->Host;
}

ListLockGuard::ListLockGuard(const THostFunctions* fns, void* list) : fns_(fns), list_(list) {
  if (SPMORV_HOST_HAS(fns_, ListLock)) fns_->ListLock(list_);
}

ListLockGuard::~ListLockGuard() {
  if (SPMORV_HOST_HAS(fns_, ListUnlock)) fns_->ListUnlock(list_);
}

SectionGuard::SectionGuard(const THostFunctions* fns, void* section)
    : fns_(fns), section_(section) {
  // With a null section the guard does nothing, and the code in its scope runs without a lock.
  if (SPMORV_HOST_HAS(fns_, EnterSection) && section_ != nullptr)
    fns_->EnterSection(section_);
}

SectionGuard::~SectionGuard() {
  if (SPMORV_HOST_HAS(fns_, LeaveSection) && section_ != nullptr)
    fns_->LeaveSection(section_);
}

std::u16string WideTextOf(const char16_t* field) {
  // The copy runs up to the terminating zero, so a non-null field must have one.
  return field != nullptr ? std::u16string(field) : std::u16string();
}

int32_t CollectionCount(void* collection) {
  const THostFunctions* fns = FunctionsOf(collection);
  if (!SPMORV_HOST_HAS(fns, CollectionCount)) return 0;
  return fns->CollectionCount(collection);
}

void* CollectionItem(void* collection, int32_t index) {
  const THostFunctions* fns = FunctionsOf(collection);
  if (!SPMORV_HOST_HAS(fns, CollectionItem)) return nullptr;
  return fns->CollectionItem(collection, index);
}

}  // namespace spmorv::host

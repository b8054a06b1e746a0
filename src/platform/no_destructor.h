// A process-wide object that is built on first use and never destroyed.
//
// Its storage is static, not heap: nothing is left to look like a leak when
// the library is unloaded, and no destructor runs while other threads may
// still use the object at exit.
#ifndef SPMORV_PLATFORM_NO_DESTRUCTOR_H_
#define SPMORV_PLATFORM_NO_DESTRUCTOR_H_

#include <new>
#include <utility>

namespace spmorv {

template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_NO_DESTRUCTOR_H_

#include "platform/db/resident.h"

#include <dlfcn.h>

namespace db {

void KeepLibraryOf(const void* address) noexcept {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return;
  // Already loaded: this only adds the no-delete mark (and one reference).
  ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace db

// The client libraries stay loaded for the life of the process, whatever
// loads and unloads us (internal to the database layer). The Firebird client
// keeps threads, handlers and allocations of its own that must outlive a
// dlclose of the library that happened to bring it in.
#pragma once

namespace db {

// Marks the shared object holding address as never to be unloaded.
void KeepLibraryOf(const void* address) noexcept;

}  // namespace db

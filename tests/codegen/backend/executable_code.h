/*
 * Lets a test call freshly compiled code in its own process. The constructor does all the work and
 * sets the base pointer only after the last step succeeds, so ok() must be checked before entry()
 * is called. The object owns the mapping and cannot be copied, which keeps it to one unmap;
 * function pointers taken from it die with it.
 */
#pragma once

// Maps compiled code into fresh pages the way the loader does: copy, fill every relocation with
// the address `resolve` gives, then make the pages read-execute.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "codegen/backend/machine_code.h"

namespace orv::backend::test {

using TranslatedFn = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t);

class ExecutableCode {
 public:
  ExecutableCode(const MachineCode& mc, const std::function<std::uint64_t(const Reloc&)>& resolve) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Adding a whole page before rounding down keeps the size above zero even for empty code,
    // since mmap rejects a zero length. With 4096-byte pages, 100 bytes take one page and 4096
    // bytes take two.
    size_ = (mc.code.size() + page) / page * page;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    std::memcpy(p, mc.code.data(), mc.code.size());
    for (const Reloc& r : mc.relocs) {
      if (r.offset + 8 > mc.code.size()) {
        munmap(p, size_);
        return;
      }
      const std::uint64_t address = resolve(r);
      std::memcpy(static_cast<std::uint8_t*>(p) + r.offset, &address, 8);
    }
    if (mprotect(p, size_, PROT_READ | PROT_EXEC) != 0) {
      munmap(p, size_);
      return;
    }
    base_ = p;
  }
  ~ExecutableCode() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  ExecutableCode(const ExecutableCode&) = delete;
  ExecutableCode& operator=(const ExecutableCode&) = delete;

  bool ok() const { return base_ != nullptr; }
  TranslatedFn entry() const { return reinterpret_cast<TranslatedFn>(base_); }
  std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(base_); }

 private:
  void* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace orv::backend::test

// Memory classes: a load is kept across a store of another class, never across a store that may
// overlap it (untagged) nor across a call.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "codegen/backend/builder.h"
#include "codegen/backend/executable_code.h"

namespace orv::backend {
namespace {

using u64 = std::uint64_t;

u64 import_write(u64 address, u64 value) {
  *reinterpret_cast<u64*>(address) = value;
  return 0;
}

std::unique_ptr<FunctionBuilder> make_builder() {
  auto made = create_llvm_builder(Settings{.verify = true});
  EXPECT_TRUE(made.has_value()) << made.error();
  return made ? std::move(*made) : nullptr;
}

// Parameters: the read address, the written address, the written value. Returns the first read
// minus the second read of the same word, with a write (store or call) between them.
std::unique_ptr<test::ExecutableCode> compile(FunctionBuilder& b, MemClass read, MemClass write, bool by_call,
                                              std::size_t* code_bytes) {
  b.begin_function(0);
  const Val first = b.load(Type::i64, b.param(0), 0, read);
  if (by_call) {
    b.call_extern(RelocKind::import, 7, std::array{b.param(1), b.param(2)});
  } else {
    b.store(b.param(2), b.param(1), 0, write);
  }
  const Val second = b.load(Type::i64, b.param(0), 0, read);
  b.ret(b.int_op(IntOp::sub, first, second));
  auto mc = b.finish_function();
  if (!mc) {
    ADD_FAILURE() << mc.error();
    return nullptr;
  }
  *code_bytes = mc->code.size();
  auto code = std::make_unique<test::ExecutableCode>(*mc, [](const Reloc& r) -> u64 {
    EXPECT_EQ(r.kind, RelocKind::import);
    return reinterpret_cast<u64>(&import_write);
  });
  return code->ok() ? std::move(code) : nullptr;
}

TEST(MemoryClass, LoadsFoldOnlyAcrossStoresOfAnotherClass) {
  auto b = make_builder();
  ASSERT_TRUE(b);
  std::size_t tagged_bytes = 0;
  std::size_t untagged_bytes = 0;
  auto tagged = compile(*b, MemClass::object_header, MemClass::slot_storage, false, &tagged_bytes);
  auto untagged = compile(*b, MemClass::object_header, MemClass::other, false, &untagged_bytes);
  auto same = compile(*b, MemClass::slot_storage, MemClass::slot_storage, false, &untagged_bytes);
  ASSERT_TRUE(tagged && untagged && same);

  std::array<u64, 2> words = {10, 20};
  const u64 header = reinterpret_cast<u64>(&words[0]);
  const u64 slot = reinterpret_cast<u64>(&words[1]);
  EXPECT_EQ(tagged->entry()(header, slot, 99, 0), 0u);
  EXPECT_EQ(words[1], 99u);
  // The second load is gone: the result is the constant 0.
  EXPECT_LT(tagged_bytes, untagged_bytes);

  // An untagged store, or one of the same class, may overwrite the word: it is read again.
  words = {10, 20};
  EXPECT_EQ(untagged->entry()(header, header, 4, 0), 6u);
  words = {10, 20};
  EXPECT_EQ(same->entry()(header, header, 4, 0), 6u);
}

TEST(MemoryClass, CallsWriteEveryClass) {
  auto b = make_builder();
  ASSERT_TRUE(b);
  std::size_t bytes = 0;
  for (MemClass c : {MemClass::runtime_table, MemClass::object_header, MemClass::slot_storage}) {
    auto code = compile(*b, c, MemClass::other, true, &bytes);
    ASSERT_TRUE(code);
    std::array<u64, 1> word = {10};
    const u64 at = reinterpret_cast<u64>(word.data());
    EXPECT_EQ(code->entry()(at, at, 3, 0), 7u) << int(c);
  }
}

}  // namespace
}  // namespace orv::backend

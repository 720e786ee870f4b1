#pragma once

// A clean Collector for each test: fresh state, serial by default, output to a temporary file;
// at the end every record left is collected and freed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_config.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/heap.h"
#include "runtime/object/object.h"
#include "runtime/object/site_cache.h"

namespace orv::memory::testing {

class GcTest : public ::testing::Test {
 public:
  void SetUp() override {
    clear_roots();
    reset_collector_state();
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    collector_config().serial = true;
    collector_config().out = out_;
  }

  void TearDown() override {
    sweep_test_hooks() = {};
    collect_hooks() = {};
    clear_roots();
    reset_gc_callbacks();
    collector_config().serial = true;
    ASSERT_TRUE(collect());
    finish_sweep(true);
    wait_for_gc_free();
    std::fclose(out_);
    collector_config() = config_from_switches();
  }

  // Class records outlive a class list reset; the tests free the ones they made.
  static void clear_roots() {
    const std::vector<object::AsClass*> made = object::class_list();
    object::reset_classes();
    for (object::AsClass* cls : made) delete cls;
    (void)object::take_exception();
    (void)object::allocate_site_tables(0, 0, 0);
  }

  static object::AsObject* make(std::size_t slots = 0, object::ObjectKind kind = object::ObjectKind::kPlain,
                                const object::ObjectPayload& payload = {}) {
    const std::vector<abi::Value> defaults(slots, abi::kUndefined);
    return object::new_object(nullptr, defaults, kind, payload);
  }

  static bool listed(const object::AsObject* o) {
    const auto& l = object::heap().objects;
    return std::find(l.begin(), l.end(), o) != l.end();
  }

  // Collects (and, serially, sweeps) with the current settings.
  static void collect_now() {
    ASSERT_TRUE(collect());
    finish_sweep(true);
  }

  std::string output() {
    std::fflush(out_);
    std::rewind(out_);
    std::string s;
    char buf[512];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, n);
    return s;
  }

  std::FILE* out_ = nullptr;
};

}  // namespace orv::memory::testing

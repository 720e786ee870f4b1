#pragma once

// Copies of child lists for walks that run game code (which may change the lists), kept in
// buffers reused across frames so the frame step does not allocate once the buffers have grown.
// Game thread only.

#include <memory>
#include <utility>
#include <vector>

#include "runtime/object/object.h"

namespace orv::flash {

// A buffer borrowed for the lifetime of the object; nested borrowers get buffers of their own.
class ReusedBuffer {
 public:
  using Buffer = std::vector<object::AsObject*>;
  ReusedBuffer() : buffer_(take()) {}
  ReusedBuffer(const ReusedBuffer&) = delete;
  ReusedBuffer& operator=(const ReusedBuffer&) = delete;
  ~ReusedBuffer() {
    buffer_->clear();
    free_list().push_back(std::move(buffer_));
  }

  Buffer& operator*() { return *buffer_; }
  Buffer* operator->() { return buffer_.get(); }

 private:
  static std::vector<std::unique_ptr<Buffer>>& free_list() {
    static auto* list = new std::vector<std::unique_ptr<Buffer>>();  // never destroyed
    return *list;
  }
  static std::unique_ptr<Buffer> take() {
    auto& list = free_list();
    if (list.empty()) return std::make_unique<Buffer>();
    std::unique_ptr<Buffer> b = std::move(list.back());
    list.pop_back();
    return b;
  }

  std::unique_ptr<Buffer> buffer_;
};

}  // namespace orv::flash

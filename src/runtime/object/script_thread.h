#pragma once

#include <cassert>

namespace orv::object {

// The object model belongs to the one thread that runs ActionScript (the game thread, or the main
// thread when headless) and takes no locks. The first thread that touches it owns it until
// bind_script_thread hands it to the calling thread.
void bind_script_thread();
bool on_script_thread();

}  // namespace orv::object

#ifdef NDEBUG
#define ORV_ASSERT_SCRIPT_THREAD() ((void)0)
#else
#define ORV_ASSERT_SCRIPT_THREAD() assert(::orv::object::on_script_thread() && "object model used off the script thread")
#endif

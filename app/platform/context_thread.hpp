#pragma once
#include <cstddef>
#include <functional>

#include "tavix_core/result.hpp"

namespace ombrel_lib {

// 8 MiB, the stack the shell's context is prepared on.
inline constexpr std::size_t context_stack_bytes = 8u * 1024u * 1024u;

// Runs `work` on a named thread with a stack of `stack_bytes` and waits for it. The error when the
// thread cannot be made or joined; what `work` throws is thrown again here.
tavix_core::Result<void> run_on_thread(const char* name, std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace ombrel_lib

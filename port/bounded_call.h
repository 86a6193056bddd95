// A blocking call that cannot be interrupted (a host-name lookup) bounded in time: run on a
// short-lived thread of its own and abandoned, not stopped, when the bound passes first.
//
// Why a thread and not the systems' asynchronous lookups: glibc's getaddrinfo_a may refuse to
// cancel a lookup under way (EAI_NOTCANCELED), so its request must outlive the call all the same
// and glibc runs it on a thread of its own anyway; Winsock's GetAddrInfoExW takes a time-out only
// as an overlapped call with its own completion and cancel handle. One thread per lookup serves
// both platforms with the same few lines, and a lookup is rare: once per open, and never for an
// address written as numbers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace port::net {

// Runs `work` (which returns a Value) on a thread of its own and waits for its value until
// `deadline`. No value when the deadline came first: the thread then ends on its own when the
// call returns, and what it found is dropped there. The thread owns a share of the state it
// writes to and its own copy of `work`, so nothing it touches goes away under it. Throws
// std::system_error when no thread can be started.
template <class Value, class Work>
std::optional<Value> CallBounded(Work work, std::chrono::steady_clock::time_point deadline) {
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Value> value;
  };
  auto state = std::make_shared<State>();
  std::thread([state, work = std::move(work)]() mutable {
    Value value = work();
    std::lock_guard lock(state->mutex);
    state->value = std::move(value);
    state->done.notify_all();
  }).detach();
  std::unique_lock lock(state->mutex);
  if (!state->done.wait_until(lock, deadline, [&] { return state->value.has_value(); })) {
    return std::nullopt;
  }
  return std::move(state->value);
}

}  // namespace port::net

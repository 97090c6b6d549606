#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>

namespace earwise {

// A queue from one thread to one other, of a fixed size allocated with it:
// neither side ever locks, waits or allocates, so the audio thread can take
// its work from one. Push fails when the ring is full and Pop when it is
// empty; what to do then is the caller's. Push belongs to the one producing
// thread, Pop to the one consuming thread.
template <class T, size_t Capacity>
class SpscRing {
  static_assert(std::is_trivially_copyable_v<T>, "items are copied in and out, never constructed or destroyed");
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "a power of two, so that the counters may wrap");
  static_assert(std::atomic<size_t>::is_always_lock_free);

 public:
  static constexpr size_t capacity() { return Capacity; }

  // Producer: false when the ring is full.
  bool Push(const T& item) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - headSeen_ == Capacity) {
      headSeen_ = head_.load(std::memory_order_acquire);
      if (tail - headSeen_ == Capacity) return false;
    }
    slots_[tail % Capacity] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer: false when the ring is empty.
  bool Pop(T& item) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tailSeen_) {
      tailSeen_ = tail_.load(std::memory_order_acquire);
      if (head == tailSeen_) return false;
    }
    item = slots_[head % Capacity];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // True when nothing is waiting, as of now (the producer may push right
  // after, the consumer pop); any thread may ask.
  bool Empty() const { return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire); }

 private:
  // Each side's counter on a cache line of its own, beside what that side
  // last saw of the other's, so that neither writes where the other reads
  // more than it must.
  static constexpr size_t kLine = 64;
  alignas(kLine) std::atomic<size_t> tail_{0};  // written by the producer
  size_t headSeen_ = 0;                         // the producer's
  alignas(kLine) std::atomic<size_t> head_{0};  // written by the consumer
  size_t tailSeen_ = 0;                         // the consumer's
  alignas(kLine) std::array<T, Capacity> slots_{};
};

}  // namespace earwise

// Queues in bounded memory for consumers that may fall behind, where the newest entries say most.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>

namespace qor {

// Appends `item` to `queue`: first drops every queued entry that `replaced` answers true for (the
// new item makes them pointless), then as many of the oldest as keep the queue at `limit` entries.
// `limit` is at least 1.
template <typename T, typename Replaced>
void push_bounded(std::deque<T>& queue, T item, std::size_t limit, Replaced replaced) {
  std::erase_if(queue, replaced);
  while (queue.size() >= limit) {
    queue.pop_front();
  }
  queue.push_back(std::move(item));
}

}  // namespace qor

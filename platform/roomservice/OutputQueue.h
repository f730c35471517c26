#pragma once
// The messages waiting to be sent to one client, within its output budget (ServerLimits::
// maxQueuedBytesPerClient). Each message says whether it may be dropped (Delivery in ServerCore.h). A
// message that does not fit makes room by dropping the waiting droppable ones, oldest first; if it still
// does not fit, a droppable message is dropped itself, and one that must be delivered overflows the
// queue: the network layer then disconnects the client as too slow. An empty queue takes any one
// message, so a message larger than the budget (a late joiner's room state) still goes out alone.
//
// `Handle` is what the network layer sends (a reference-counted packet); the queue never releases one
// itself: what it drops is handed back in `released`.
#include <cstddef>
#include <deque>
#include <vector>

namespace propyard::roomservice {

template <class Handle> class OutputQueue {
public:
    struct Item {
        Handle handle{};
        std::size_t bytes = 0;
        bool droppable = false;
    };
    enum class Result { Queued, Dropped, Overflow };

    explicit OutputQueue(std::size_t budget) : m_budget(budget) {}

    // Queues `item`, or says why not. Dropped items, this one included when it is dropped, go to
    // `released`; on Overflow the item is neither queued nor released.
    Result Push(const Item& item, std::vector<Handle>& released) {
        if (!Fits(item.bytes)) MakeRoom(item.bytes, released);
        if (!Fits(item.bytes)) {
            if (!item.droppable) return Result::Overflow;
            released.push_back(item.handle);
            return Result::Dropped;
        }
        PushAlways(item);
        return Result::Queued;
    }
    // Queues past the budget (the goodbye to a client that is being disconnected).
    void PushAlways(const Item& item) {
        m_items.push_back(item);
        m_bytes += item.bytes;
        if (item.droppable) ++m_droppable;
    }

    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }
    std::size_t bytes() const { return m_bytes; }
    std::size_t budget() const { return m_budget; }
    const Item& front() const { return m_items.front(); }
    Item PopFront() {
        Item item = m_items.front();
        m_items.pop_front();
        m_bytes -= item.bytes;
        if (item.droppable) --m_droppable;
        return item;
    }
    // Empties the queue, handing every waiting item to `released`.
    void Clear(std::vector<Handle>& released) {
        for (const Item& item : m_items)
            released.push_back(item.handle);
        m_items.clear();
        m_bytes = 0;
        m_droppable = 0;
    }

private:
    bool Fits(std::size_t bytes) const { return m_items.empty() || m_bytes + bytes <= m_budget; }

    void MakeRoom(std::size_t bytes, std::vector<Handle>& released) {
        for (auto it = m_items.begin(); m_droppable > 0 && it != m_items.end() && !Fits(bytes);) {
            if (!it->droppable) {
                ++it;
                continue;
            }
            released.push_back(it->handle);
            m_bytes -= it->bytes;
            --m_droppable;
            it = m_items.erase(it);
        }
    }

    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::size_t m_droppable = 0;
    std::deque<Item> m_items;
};

} // namespace propyard::roomservice

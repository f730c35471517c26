#include "platform/net/EnetLibrary.h"

#include <mutex>

#include <enet/enet.h>

namespace propyard {

namespace {
// The only process-wide state of the module, mirroring ENet's own.
struct EnetUsers {
    std::mutex mutex;
    int count = 0;
};
EnetUsers& Users() {
    static EnetUsers users;
    return users;
}
} // namespace

EnetLibrary::EnetLibrary() {
    EnetUsers& u = Users();
    std::lock_guard lock(u.mutex);
    if (u.count == 0 && enet_initialize() != 0) return;
    ++u.count;
    m_ok = true;
}

EnetLibrary::~EnetLibrary() {
    if (!m_ok) return;
    EnetUsers& u = Users();
    std::lock_guard lock(u.mutex);
    if (--u.count == 0) enet_deinitialize();
}

} // namespace propyard

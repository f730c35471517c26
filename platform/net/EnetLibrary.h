#pragma once
// ENet keeps process-wide state behind enet_initialize/enet_deinitialize. Every server and client holds
// one EnetLibrary: the first one in the process initialises ENet, the last one to go releases it, so
// any number of servers and clients can come and go in one process, from any threads. Shared by the
// room service and the client-server layer (each speaks its own protocol over ENet).
namespace propyard {

class EnetLibrary {
public:
    EnetLibrary();
    ~EnetLibrary();
    EnetLibrary(const EnetLibrary&) = delete;
    EnetLibrary& operator=(const EnetLibrary&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

} // namespace propyard

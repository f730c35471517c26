// The networked components and the command tables.
#include "platform/clientserver/ManagerImpl.h"

namespace propyard {

using namespace clientserver;

const NetMethod* NetTable::Find(std::string_view name) const {
    for (const NetMethod& m : methods)
        if (m.name == name) return &m;
    return nullptr;
}

NetTable& clientserver::NetTableOf(TypeInfo& type) {
    std::shared_ptr<void>& slot = type.extensions[typeid(NetTable)];
    if (!slot) slot = std::make_shared<NetTable>();
    return *static_cast<NetTable*>(slot.get());
}

const NetMethod* clientserver::FindNetMethod(const TypeInfo* type, std::string_view name) {
    for (const TypeInfo* t = type; t; t = t->base) {
        auto it = t->extensions.find(typeid(NetTable));
        if (it == t->extensions.end()) continue;
        if (const NetMethod* m = static_cast<const NetTable*>(it->second.get())->Find(name)) return m;
    }
    return nullptr;
}

void NetworkIdentity::OnDestroyed() {
    if (m_manager) m_manager->m_impl->OnIdentityDestroyed(*this);
}

int NetworkBehaviour::commandSender() const {
    NetworkIdentity* id = identity();
    return id && id->m_manager ? id->m_manager->m_impl->currentSender : kNoConnection;
}

bool NetworkBehaviour::SendEncoded(std::string_view name, bool command, const std::vector<ArgType>& types,
                                   std::vector<std::uint8_t> encoded) {
    NetworkIdentity* id = identity();
    if (!id || !id->m_manager) {
        log().Warning(std::string(command ? "Cannot send command '" : "Cannot send client call '") + std::string(name) +
                          "': " + object().Path() + " is no spawned networked object",
                      this);
        return false;
    }
    return id->m_manager->m_impl->Send(*this, name, command, types, std::move(encoded));
}

void RegisterClientServerTypes(TypeRegistry& r) {
    if (r.Find("NetworkIdentity")) return;
    ComponentType<NetworkIdentity>(r, "NetworkIdentity");
    ComponentType<NetworkBehaviour>(r, "NetworkBehaviour");
}

} // namespace propyard

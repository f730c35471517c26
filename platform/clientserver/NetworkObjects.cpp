// The networked components and the command tables.
#include "platform/clientserver/ManagerImpl.h"

namespace propyard {

using namespace clientserver;

const NetMethod* NetTable::Find(std::string_view name) const {
    for (const NetMethod& m : methods)
        if (m.name == name) return &m;
    return nullptr;
}

// The slot is keyed by typeid(NetTable) and filled nowhere else here, which is what makes the cast
// from void valid. The first call for a type creates an empty table; later calls return that same
// one, so registrations add up.
NetTable& clientserver::NetTableOf(TypeInfo& type) {
    std::shared_ptr<void>& slot = type.extensions[typeid(NetTable)];
    if (!slot) slot = std::make_shared<NetTable>();
    return *static_cast<NetTable*>(slot.get());
}

// Walks from the given type up through its bases, so a derived type inherits its base's handlers,
// and one it registers under the same name hides the base's. A null type gives null.
const NetMethod* clientserver::FindNetMethod(const TypeInfo* type, std::string_view name) {
    for (const TypeInfo* t = type; t; t = t->base) {
        auto it = t->extensions.find(typeid(NetTable));
        // A type without a table of its own does not end the search: a base may still have one.
        if (it == t->extensions.end()) continue;
        if (const NetMethod* m = static_cast<const NetTable*>(it->second.get())->Find(name)) return m;
    }
    return nullptr;
}

void NetworkIdentity::OnDestroyed() {
    // An identity that was never spawned has no manager, so there is nobody to tell.
    if (m_manager) m_manager->m_impl->OnIdentityDestroyed(*this);
}

int NetworkBehaviour::commandSender() const {
    NetworkIdentity* id = identity();
    return id && id->m_manager ? id->m_manager->m_impl->currentSender : kNoConnection;
}

bool NetworkBehaviour::SendEncoded(std::string_view name, bool command, const std::vector<ArgType>& types,
                                   std::vector<std::uint8_t> encoded, int target) {
    NetworkIdentity* id = identity();
    if (!id || !id->m_manager) {
        log().Warning(std::string(command ? "Cannot send command '" : "Cannot send client call '") + std::string(name) +
                          "': " + object().Path() + " is no spawned networked object",
                      this);
        return false;
    }
    return id->m_manager->m_impl->Send(*this, name, command, types, std::move(encoded), target);
}

namespace {

// What a scene dump shows of an identity. The layer sets these values: data cannot, and a copy of a
// spawned object is not spawned.
template <class V> void ShownValue(TypeInfo& t, std::string name, V (NetworkIdentity::*getter)() const) {
    FieldInfo f;
    f.name = std::move(name);
    f.owner = &t;
    // Any attempt to load one of these values from data fails with this message instead of
    // overwriting live network state.
    f.read = [](void*, const DataValue&, ReadContext& c) { return c.Fail("set by the client-server layer, not by data"); };
    f.write = [getter](const void* o) { return DataValue((static_cast<const NetworkIdentity*>(o)->*getter)()); };
    // Copies nothing, so the target keeps its own values.
    f.copy = [](const void*, void*, const CopyMap&) {};
    t.fields.push_back(std::move(f));
}

} // namespace

void RegisterClientServerTypes(TypeRegistry& r) {
    // NetworkIdentity stands for the whole set: once it is registered, a repeated call returns
    // before adding fields and handlers twice.
    if (r.Find("NetworkIdentity")) return;
    TypeInfo& id = ComponentType<NetworkIdentity>(r, "NetworkIdentity").info();
    ShownValue(id, "netId", &NetworkIdentity::netId);
    ShownValue(id, "ownerConnection", &NetworkIdentity::ownerConnection);
    ShownValue(id, "isServer", &NetworkIdentity::isServer);
    ShownValue(id, "isClient", &NetworkIdentity::isClient);
    ShownValue(id, "isLocalPlayer", &NetworkIdentity::isLocalPlayer);
    ShownValue(id, "hasAuthority", &NetworkIdentity::hasAuthority);
    ShownValue(id, "isPlayerObject", &NetworkIdentity::isPlayerObject);
    ComponentType<NetworkBehaviour>(r, "NetworkBehaviour");
    ComponentType<NetworkTransform, NetworkBehaviour>(r, "NetworkTransform")
        .Field("sendRate", &NetworkTransform::sendRate)
        .Field("interpolationDelay", &NetworkTransform::interpolationDelay)
        .Field("snapDistance", &NetworkTransform::snapDistance);
    // These names must match the strings NetworkTransform passes to SendCommand and CallClients.
    // Unreliable delivery suits poses, as a later one replaces one that was lost.
    NetworkMessages<NetworkTransform>(r)
        .Command("CmdPose", &NetworkTransform::CmdPose, NetChannel::Unreliable)
        .ClientCall("RpcPose", &NetworkTransform::RpcPose, NetChannel::Unreliable, true);
}

} // namespace propyard

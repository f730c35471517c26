// Commands and client calls: sending, with the sender's checks, and dispatching by name.
#include "platform/clientserver/ManagerImpl.h"

namespace propyard {

using namespace clientserver;

// The checks go from registration, signature and size to role, authority and target, and the first
// that fails returns false. True means the call was handed on, not that it ran: on a host the
// direct Dispatch may still refuse it, and SendFromServer gives no result back.
bool NetworkManager::Impl::Send(NetworkBehaviour& b, std::string_view name, bool command, const std::vector<ArgType>& types,
                                std::vector<std::uint8_t> args, int target) {
    const char* kind = command ? "command" : "client call";
    NetworkIdentity* id = b.identity();
    // The messages are made only when something is refused.
    auto what = [&] { return std::string(kind) + " '" + std::string(name) + "' of " + b.object().Path(); };
    const NetMethod* method = FindNetMethod(b.type(), name);
    // Commands and client calls are looked up by the same name search, so the kind is compared
    // too: a method registered as a client call cannot be sent as a command.
    if (!method || method->command != command) {
        throttle.Write(log(), LogLevel::Warning, "send_unknown", "Cannot send " + what() + ": " + std::string(b.typeName()) +
                                                                     " registers no " + kind + " of that name", &b);
        return false;
    }
    if (types != method->signature) {
        throttle.Write(log(), LogLevel::Warning, "send_arguments",
                       "Cannot send " + what() + ": it takes " + SignatureText(method->signature) + ", not " +
                           SignatureText(types), &b);
        return false;
    }
    std::string error;
    // CheckArguments is run for the text it leaves in error, and the test below reads only that
    // text. The name is measured first, so an overlong name is reported before its arguments are
    // looked at.
    if (name.size() > self.limits.maxNameLength) error = "its name is longer than " + std::to_string(self.limits.maxNameLength) + " bytes";
    else if (!CheckArguments(args.data(), args.size(), method->signature, ArgCaps(), error)) {}
    if (!error.empty()) {
        Refuse("too_large", "Cannot send " + what() + ": " + error);
        return false;
    }
    // The message only points into args and owns no copy of it. This holds because Dispatch and
    // Encode both finish with it before this function returns.
    InvokeMsg m;
    m.netId = id->netId();
    m.behaviour = b.m_index;
    m.name = std::string(name);
    m.args = args.data();
    m.argsSize = args.size();
    if (command) {
        if (!self.IsClientConnected() || !id->isClient()) {
            throttle.Write(log(), LogLevel::Warning, "send_not_client", "Cannot send " + what() + ": this game is no connected client", &b);
            return false;
        }
        // An object without an owning connection takes no commands, even where hasAuthority() is
        // true: Dispatch demands that the owner equals the sender and refuses kNoConnection.
        if (!id->hasAuthority() || id->ownerConnection() == kNoConnection) {
            throttle.Write(log(), LogLevel::Warning, "send_no_authority",
                           "Cannot send " + what() + ": this client has no authority over the object", &b);
            return false;
        }
        // A host has no transport between its client and its server, so the command runs right
        // here, before Send returns, with the local connection as its sender.
        if (localClient) {
            Dispatch(m, true, kLocalConnection);
            return true;
        }
        CommandMsg cm;
        static_cast<InvokeMsg&>(cm) = m;
        std::vector<std::uint8_t> bytes = Encode(cm);
        const SendResult r = client->Send(1, method->channel, bytes.data(), bytes.size());
        switch (r) {
        case SendResult::Sent:
            ++stats.messagesOut;
            stats.bytesOut += bytes.size();
            return true;
        case SendResult::TooLarge:
            Refuse("too_large", "Cannot send " + what() + ": " + std::to_string(bytes.size()) + " bytes are over the cap of " +
                                    std::to_string(self.limits.maxMessageBytes));
            return false;
        case SendResult::OverBudget:
            // The empty text makes Refuse count this without a log line.
            Refuse("output_budget", {});
            return false;
        case SendResult::OverBacklog:
            // The report comes before the stop, and nothing may use client after it:
            // StopRemoteClient moves the transport into retired and leaves the pointer null.
            Refuse("output_backlog", "Client: the server does not take what this client sends; disconnecting");
            StopRemoteClient(DisconnectReason::OutputBacklog, true);
            return false;
        case SendResult::NoPeer:
        case SendResult::Failed:
            return false;
        }
        return false;
    }
    if (!server || !id->isServer()) {
        throttle.Write(log(), LogLevel::Warning, "send_not_server", "Cannot send " + what() + ": only the server calls clients", &b);
        return false;
    }
    if (target != kNobody) {
        // One client: the host's own at once, a remote one when it is ready.
        if (target == kLocalConnection && localClient) {
            // An object without a client side here is skipped, and the call still counts as sent.
            if (id->isClient()) Dispatch(m, false, kNoConnection);
            return true;
        }
        auto c = connections.find(target);
        if (c == connections.end() || !c->second.ready || c->second.local) {
            throttle.Write(log(), LogLevel::Warning, "send_no_target",
                           "Cannot send " + what() + " to connection " + std::to_string(target) + ": it is not a ready client", &b);
            return false;
        }
        CallMsg call;
        static_cast<InvokeMsg&>(call) = m;
        SendFromServer(c->second, method->channel, Encode(call));
        return true;
    }
    // Owner 3 and excludeOwner give except = 3, so ready clients 1 and 2 get the call and 3 does
    // not. An object without an owner has no one to leave out, so except becomes kNobody, which
    // matches no connection.
    const bool toOwner = !method->excludeOwner || id->ownerConnection() == kNoConnection;
    const int except = toOwner ? kNobody : id->ownerConnection();
    bool remote = false;
    // Looks for at least one receiver first, so that a server without ready remote clients does
    // not encode a message for no one.
    for (auto& [cid, c] : connections) remote |= c.ready && !c.local && cid != except;
    if (remote) {
        CallMsg call;
        static_cast<InvokeMsg&>(call) = m;
        SendToReady(method->channel, Encode(call), except);
    }
    // The host's own client is skipped by SendToReady and is served here directly, under the same
    // owner rule.
    if (localClient && id->isClient() && !(method->excludeOwner && id->ownerConnection() == kLocalConnection))
        Dispatch(m, false, kNoConnection);
    return true;
}

// Runs a message that came by transport or straight from Send. For a command, sender is the
// connection it came from; client calls pass kNoConnection. Object, component, method and owner
// are looked up again on this side, because a remote sender's checks ran in another process. Each
// refusal is counted, and nothing is returned to the caller.
void NetworkManager::Impl::Dispatch(const InvokeMsg& m, bool command, int sender) {
    const char* kind = command ? "command" : "client call";
    auto it = identities.find(m.netId);
    NetworkIdentity* id = it == identities.end() ? nullptr : it->second.get();
    // Objects despawned while the message travelled: normal, counted, not logged.
    if (!id) return Refuse("unknown_object", {});
    auto what = [&] { return std::string(kind) + " '" + m.name + "' for " + id->object().Path(); };
    // The index comes from the message, so its range is tested before the slot is read; a slot can
    // also be empty.
    if (m.behaviour >= id->m_behaviours.size() || !id->m_behaviours[m.behaviour])
        return Refuse("unknown_name", "Refused " + what() + ": it has no networked component #" + std::to_string(m.behaviour));
    NetworkBehaviour& b = *id->m_behaviours[m.behaviour];
    const NetMethod* method = FindNetMethod(b.type(), m.name);
    if (!method || method->command != command)
        return Refuse("unknown_name", "Refused " + what() + ": " + std::string(b.typeName()) + " registers no " + kind +
                                          " of that name");
    // Only the owning connection may command an object. The first test is needed because an object
    // without an owner would otherwise match a sender of kNoConnection.
    if (command && (sender == kNoConnection || id->ownerConnection() != sender))
        return Refuse("no_authority", "Refused " + what() + " from connection " + std::to_string(sender) +
                                          ", which has no authority over it (its owner is " +
                                          (id->ownerConnection() == kNoConnection ? std::string("the server")
                                                                                  : "connection " + std::to_string(id->ownerConnection())) +
                                          ")");
    if (!b.isActiveAndEnabled()) return Refuse("inactive_target", {});
    ArgReader r(m.args, m.argsSize, ArgCaps());
    // Dispatch can nest: on a host, a running command may send a client call that is dispatched
    // inside it. The old sender is put back so that the rest of the outer command still sees its
    // own.
    const int previous = currentSender;
    currentSender = command ? sender : kNoConnection;
    const bool ok = method->invoke(b, r);
    currentSender = previous;
    // The method reads its arguments from r itself, so bad ones show only after invoke, and such a
    // call is not counted as run.
    if (!ok) return Refuse("bad_arguments", "Refused " + what() + ": " + r.error());
    ++(command ? stats.commandsRun : stats.callsRun);
}

} // namespace propyard

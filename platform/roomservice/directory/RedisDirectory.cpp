// The room directory in Redis: one thread with two connections, one for commands and one subscribed
// to the lobby channel. Everything the server hands over is queued and done on that thread; a Redis
// that cannot be reached (or stops answering within a second) makes the directory down, and the
// thread tries again every second, then registers this server and its rooms anew.
//
// A lobby message is one room's state, tab-separated (room and server names cannot hold tabs):
//   server id, room name, host, port, players, max players, open, visible, removed
#include "platform/roomservice/directory/RedisDirectory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/roomservice/Protocol.h"

namespace propyard::roomservice {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of the steady clock, so a change of the wall clock cannot bring a deadline forward
// or put it off. A deadline of 0 is one that is already due.
std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Takes the name when no room holds it. ARGV: server, address, players, max, open, visible, ttl.
constexpr const char* kClaim = R"(
if redis.call('exists', KEYS[1]) == 1 then return 0 end
redis.call('hset', KEYS[1], 'server', ARGV[1], 'address', ARGV[2], 'players', ARGV[3], 'max', ARGV[4],
           'open', ARGV[5], 'visible', ARGV[6])
redis.call('pexpire', KEYS[1], ARGV[7])
return 1)";
// Changes a room this server holds; 0 when it holds it no more (gone, or another's).
constexpr const char* kUpdate = R"(
if redis.call('hget', KEYS[1], 'server') ~= ARGV[1] then return 0 end
redis.call('hset', KEYS[1], 'server', ARGV[1], 'address', ARGV[2], 'players', ARGV[3], 'max', ARGV[4],
           'open', ARGV[5], 'visible', ARGV[6])
redis.call('pexpire', KEYS[1], ARGV[7])
return 1)";
// Compares the holder and deletes in one script, which Redis runs as a unit, so a name that
// another server has taken meanwhile is left alone and the answer is 0.
constexpr const char* kRelease = R"(
if redis.call('hget', KEYS[1], 'server') == ARGV[1] then return redis.call('del', KEYS[1]) end
return 0)";
// Keeps the rooms this server holds alive; returns the positions (1-based) of those it holds no more.
constexpr const char* kRefresh = R"(
local lost = {}
for i, key in ipairs(KEYS) do
  if redis.call('hget', key, 'server') == ARGV[1] then redis.call('pexpire', key, ARGV[2])
  else table.insert(lost, i) end
end
return lost)";

// Owns one hiredis reply and frees it. It can be moved but not copied, as two owners would free it
// twice; a null r means that no reply came at all.
struct Reply {
    redisReply* r = nullptr;
    Reply() = default;
    explicit Reply(void* p) : r(static_cast<redisReply*>(p)) {}
    Reply(Reply&& o) noexcept : r(o.r) { o.r = nullptr; }
    // The swap hands the old reply to the other object, whose destructor frees it.
    Reply& operator=(Reply&& o) noexcept {
        std::swap(r, o.r);
        return *this;
    }
    ~Reply() {
        if (r) freeReplyObject(r);
    }
    bool ok() const { return r && r->type != REDIS_REPLY_ERROR; }
    // Gives 0 for a missing reply or one of another type, so callers that compare with 1 take only
    // a script's explicit yes.
    long long Integer() const { return r && r->type == REDIS_REPLY_INTEGER ? r->integer : 0; }
};

// Copies by length, so bytes after an embedded zero are kept. Nil, integer, array and error
// replies all read as an empty string.
std::string Text(const redisReply* r) {
    return r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) ? std::string(r->str, r->len)
                                                                                : std::string();
}

// Accepts decimal digits only, without sign or blanks, and leaves out untouched when it refuses.
bool ParseCount(const std::string& text, std::uint32_t max, std::uint32_t& out) {
    // Ten digits at most keep stoull far from its range, so it cannot throw: "9999999999" is
    // converted and then refused by the comparison with max.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long v = std::stoull(text);
    if (v > max) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// "HOST:PORT" of a server, as it registered it.
bool ParseAddress(const std::string& text, std::string& host, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::uint32_t p = 0;
    if (!ParseCount(text.substr(colon + 1), 65535, p) || p == 0) return false;
    host = text.substr(0, colon);
    port = static_cast<std::uint16_t>(p);
    // The host is checked after both outputs are written, so on false their contents must not be
    // used.
    return protocol::IsCleanText(host, 1, 255);
}

// The readers compare with "1" and take anything else, a missing field included, as false.
std::string Flag(bool b) {
    return b ? "1" : "0";
}

// Callers' threads only touch the queue, the load and the stop flag, under m_mutex. Connections,
// room maps and event callbacks belong to the thread running Run(), so those need no lock; a new
// public method should queue its work rather than reach for them.
class RedisDirectory final : public Directory {
public:
    // The heartbeat is raised first because the other two limits derive from it. An entry lives at
    // least two heartbeats, so one late refresh does not lose it: a heartbeat of 1000 with an
    // expiry of 1500 makes the expiry 2000.
    explicit RedisDirectory(RedisDirectorySettings s) : m_settings(std::move(s)) {
        m_settings.heartbeatMs = std::max<std::uint32_t>(50, m_settings.heartbeatMs);
        m_settings.expiryMs = std::max(m_settings.expiryMs, 2 * m_settings.heartbeatMs);
        m_settings.resyncMs = std::max(m_settings.resyncMs, m_settings.heartbeatMs);
    }
    ~RedisDirectory() override { Stop(); }

    // Only the address of events is kept, and its methods are called from the directory's thread,
    // so it must outlive that thread. True means the thread runs, not that Redis was reached; that
    // comes later through OnDirectoryState.
    bool Start(const DirectoryIdentity& self, DirectoryEvents& events, std::string& error) override {
        if (m_thread.joinable()) {
            error = "the directory is running already";
            return false;
        }
        m_self = self;
        m_events = &events;
        m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wakeFd < 0) {
            error = "cannot create an eventfd";
            return false;
        }
        // Set before the thread exists, so it needs no lock; it also lets the directory start
        // again after a Stop().
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    // Waits for the thread, which first does the work already queued and takes its entries out of
    // Redis. It must not be called from an event callback, since the thread would then be joining
    // itself.
    void Stop() override {
        if (!m_thread.joinable()) return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        Wake();
        m_thread.join();
        // Closed only after the join, as the thread polls and reads this descriptor until it ends.
        close(m_wakeFd);
        m_wakeFd = -1;
    }

    void Claim(std::uint64_t request, const RoomInfo& room) override { Queue({Work::Kind::Claim, request, room}); }
    void Lookup(std::uint64_t request, const std::string& roomName) override {
        RoomInfo room;
        room.name = roomName;
        Queue({Work::Kind::Lookup, request, std::move(room)});
    }
    void Update(const RoomInfo& room) override { Queue({Work::Kind::Update, 0, room}); }
    // Only the latest load counts, so it overwrites the one before and wakes nobody; the next
    // heartbeat carries it.
    void Report(const DirectoryLoad& load) override {
        std::lock_guard lock(m_mutex);
        m_load = load;
    }
    std::string Describe() const override {
        return "redis://" + m_settings.host + ":" + std::to_string(m_settings.port);
    }

private:
    // One thing asked of the thread. An update carries request 0 because no answer goes back for
    // it, and a lookup fills in only the room's name.
    struct Work {
        enum class Kind { Claim, Update, Lookup } kind;
        std::uint64_t request = 0;
        RoomInfo room;
    };
    // Owns one hiredis context. Once hiredis sets err, the context is of no more use and has to be
    // closed and connected anew.
    struct Conn {
        redisContext* c = nullptr;
        ~Conn() { Close(); }
        void Close() {
            if (c) redisFree(c);
            c = nullptr;
        }
        bool ok() const { return c && c->err == 0; }
        std::string error() const { return c ? std::string(c->errstr) : std::string("not connected"); }
        // The pointers lead into the strings of args, so they hold only as long as args is alive
        // and unchanged. Passing lengths lets names and values contain spaces or any other bytes
        // without quoting.
        static void Argv(const std::vector<std::string>& args, std::vector<const char*>& v, std::vector<size_t>& n) {
            v.clear();
            n.clear();
            for (const std::string& a : args) {
                v.push_back(a.data());
                n.push_back(a.size());
            }
        }
        // Sends one command and waits for the next reply on the connection. Every reply to earlier
        // Append() calls must have been taken first, or this would return one of those instead of
        // its own.
        Reply Run(const std::vector<std::string>& args) {
            if (!c) return Reply();
            std::vector<const char*> v;
            std::vector<size_t> n;
            Argv(args, v, n);
            return Reply(redisCommandArgv(c, static_cast<int>(v.size()), v.data(), n.data()));
        }
        // Only writes the command into the context's output buffer; the first Get() sends what has
        // gathered, so a batch costs about one round trip. Each Append() needs its own Get(), in
        // the same order, unless the connection is closed.
        void Append(const std::vector<std::string>& args) {
            if (!c) return;
            std::vector<const char*> v;
            std::vector<size_t> n;
            Argv(args, v, n);
            redisAppendCommandArgv(c, static_cast<int>(v.size()), v.data(), n.data());
        }
        // A null reply stands for a broken or timed-out connection, which Check() turns into
        // Down().
        Reply Get() {
            void* r = nullptr;
            if (!c) return Reply();
            if (redisGetReply(c, &r) != REDIS_OK) return Reply();
            return Reply(r);
        }
    };

    void Queue(Work w) {
        {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(w));
        }
        // Wakes after the lock is released, so the thread does not wake up only to wait for the
        // mutex.
        Wake();
    }
    void Wake() {
        // An eventfd adds up what is written, so several wakes before the thread looks are cleared
        // by its one read.
        const std::uint64_t one = 1;
        if (m_wakeFd >= 0) [[maybe_unused]] auto r = write(m_wakeFd, &one, sizeof one);
    }

    // With the prefix "pr:", the room "arena" is kept under "pr:room:arena". Resync() searches for
    // this shape and cuts the name out of it again.
    std::string Key(const std::string& kind, const std::string& name) const {
        return m_settings.keyPrefix + kind + ":" + name;
    }
    std::string ServersKey() const { return m_settings.keyPrefix + "servers"; }
    std::string Channel() const { return m_settings.keyPrefix + "lobby"; }
    std::string Address() const { return m_self.host + ":" + std::to_string(m_self.port); }

    // The "1" is the number of keys, so the room's key becomes KEYS[1] and the seven values after
    // it ARGV[1] to ARGV[7]. Their order must stay the one that kClaim and kUpdate read.
    std::vector<std::string> RoomArgs(const char* script, const RoomInfo& info) const {
        return {"EVAL",
                script,
                "1",
                Key("room", info.name),
                m_self.id,
                Address(),
                std::to_string(info.playerCount),
                std::to_string(info.maxPlayers),
                Flag(info.isOpen),
                Flag(info.isVisible),
                std::to_string(m_settings.expiryMs)};
    }
    // Only builds the command; the caller appends it and takes its reply. The fields must keep the
    // order and number that ParseMessage() expects. This server receives its own messages too, and
    // ReadMessages() drops them by the server id.
    std::vector<std::string> Publish(const RoomInfo& info) const {
        const std::string message = m_self.id + "\t" + info.name + "\t" + m_self.host + "\t" +
                                    std::to_string(m_self.port) + "\t" + std::to_string(info.playerCount) + "\t" +
                                    std::to_string(info.maxPlayers) + "\t" + Flag(info.isOpen) + "\t" +
                                    Flag(info.isVisible) + "\t" + Flag(info.removedFromList);
        return {"PUBLISH", Channel(), message};
    }

    // ----- Connection -----

    bool Connect(std::string& error) {
        // One second limits the connecting and, through redisSetTimeout, each later read or write,
        // so a silent Redis cannot hold the thread for long.
        const timeval tv{1, 0};
        // Two connections are needed because a subscribed one receives published messages between
        // replies, which would upset the pairing of commands and replies.
        for (Conn* c : {&m_cmd, &m_sub}) {
            c->Close();
            c->c = redisConnectWithTimeout(m_settings.host.c_str(), m_settings.port, tv);
            if (!c->ok()) {
                error = "cannot reach " + Describe() + ": " + c->error();
                m_cmd.Close();
                m_sub.Close();
                return false;
            }
            redisSetTimeout(c->c, tv);
            if (!m_settings.password.empty()) {
                Reply r = c->Run({"AUTH", m_settings.password});
                if (!r.ok()) {
                    error = Describe() + " refused the password";
                    m_cmd.Close();
                    m_sub.Close();
                    return false;
                }
            }
        }
        // Subscribed before anything is read from Redis, so a change published while Resync()
        // scans waits on this socket and is not missed.
        Reply sub = m_sub.Run({"SUBSCRIBE", Channel()});
        if (!sub.ok()) {
            error = Describe() + " refused the subscription: " + (sub.r ? Text(sub.r) : m_sub.error());
            m_cmd.Close();
            m_sub.Close();
            return false;
        }
        return true;
    }

    // Ends both connections, whichever of them failed. Called again while down it reports nothing
    // more, so one break gives one event. m_own is kept on purpose: Register() enters those rooms
    // again after the reconnect.
    void Down(const std::string& why) {
        m_cmd.Close();
        m_sub.Close();
        if (!m_up) return;
        m_up = false;
        m_nextConnectMs = NowMs() + 1000;
        // What is known of the others is no longer known: the server forgets their rooms.
        m_remote.clear();
        // An empty map means that the live servers are not known, and lookups then stop filtering
        // by it.
        m_servers.clear();
        m_events->OnDirectoryState(false, why);
    }
    // A reply that is missing (the connection broke or timed out) or an error ends the connection.
    bool Check(const Reply& r) {
        // After false both connections are closed and the replies still due are gone, so callers
        // must leave their reading loop.
        if (r.r && r.r->type != REDIS_REPLY_ERROR && m_cmd.ok()) return true;
        // The text is put together before Down() closes the connection, which frees the context
        // that holds the error string.
        Down(r.r ? Describe() + " answered: " + std::string(r.r->str, r.r->len)
                 : "lost " + Describe() + ": " + m_cmd.error());
        return false;
    }

    // ----- Work -----

    void DoClaims(const std::vector<Work>& claims) {
        // All claims go out together, and all replies are taken before any message is published,
        // so replies and commands stay paired.
        for (const Work& w : claims)
            m_cmd.Append(RoomArgs(kClaim, w.room));
        // Claims whose reply never comes keep this value. With replies 1, 0 and then a break,
        // three claims end as Claimed, Taken and Unavailable.
        std::vector<ClaimResult> results(claims.size(), ClaimResult::Unavailable);
        for (std::size_t i = 0; i < claims.size(); ++i) {
            Reply r = m_cmd.Get();
            if (!Check(r)) break;
            results[i] = r.Integer() == 1 ? ClaimResult::Claimed : ClaimResult::Taken;
        }
        std::vector<RoomInfo> claimed;
        for (std::size_t i = 0; i < claims.size(); ++i) {
            if (results[i] == ClaimResult::Claimed) {
                // Entered in m_own even when the connection broke on a later claim, so Register()
                // puts the room forward again after the reconnect.
                m_own[claims[i].room.name] = claims[i].room;
                claimed.push_back(claims[i].room);
            }
            m_events->OnClaimed(claims[i].request, results[i]);
        }
        if (!m_up) return;
        for (const RoomInfo& info : claimed)
            m_cmd.Append(Publish(info));
        for (std::size_t i = 0; i < claimed.size(); ++i)
            if (!Check(m_cmd.Get())) return;
    }

    // Every request gets its answer, in order; while Redis is down that answer is null.
    void DoLookups(const std::vector<Work>& lookups) {
        if (m_up)
            for (const Work& w : lookups)
                m_cmd.Append({"HGETALL", Key("room", w.room.name)});
        // Turns false at the first failed reply, so the remaining requests are answered without
        // reading from a closed connection.
        bool ok = m_up;
        for (const Work& w : lookups) {
            DirectoryRoom room;
            bool found = false;
            if (ok) {
                Reply h = m_cmd.Get();
                ok = Check(h);
                // This server's own rooms do not count as found, nor do rooms of a server missing
                // from the live list, whose entries may simply not have run out yet.
                found = ok && ReadRoom(h.r, w.room.name, room) && room.server != m_self.id &&
                        (m_servers.empty() || m_servers.count(room.server));
            }
            // The pointer leads to a local variable and is good only during the call.
            m_events->OnLookedUp(w.request, found ? &room : nullptr);
        }
    }

    // The last state of each room changed in this batch, in the order they first changed.
    void DoUpdates(const std::vector<Work>& updates) {
        std::vector<std::string> order;
        std::map<std::string, RoomInfo> last;
        // Updates for A with 2 players, B, then A with 3 players leave the order A, B, and A is
        // sent once, with 3 players.
        for (const Work& w : updates) {
            if (!last.count(w.room.name)) order.push_back(w.room.name);
            last[w.room.name] = w.room;
        }
        std::vector<RoomInfo> sent;
        for (const std::string& name : order) {
            const RoomInfo& info = last[name];
            if (info.removedFromList) {
                // A room that is not held here, or was removed before, gives 0 from erase, and
                // nothing is released or announced for it.
                if (!m_own.erase(name)) continue;
                if (m_up) m_cmd.Append({"EVAL", kRelease, "1", Key("room", name), m_self.id});
            } else {
                // Done even while Redis is down, so the reconnect registers the newest state. A
                // room removed during that time leaves m_own and is no longer refreshed, so its
                // entry runs out by itself.
                m_own[name] = info;
                if (m_up) m_cmd.Append(RoomArgs(kUpdate, info));
            }
            // Holds exactly the rooms a command was appended for, in that order, because the loop
            // below pairs them with the replies.
            if (m_up) sent.push_back(info);
        }
        std::vector<RoomInfo> lost;
        for (const RoomInfo& info : sent) {
            Reply r = m_cmd.Get();
            if (!Check(r)) return;
            // For a removal, 0 only says that the entry was gone already, so it is not claimed
            // again.
            if (!info.removedFromList && r.Integer() != 1) lost.push_back(info);
        }
        // Runs only after every update reply has been read, since it appends commands and reads
        // replies of its own.
        Reclaim(lost);
        if (!m_up) return;
        for (const RoomInfo& info : sent)
            m_cmd.Append(Publish(info));
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (!Check(m_cmd.Get())) return;
    }

    // Rooms this server holds whose entries are gone (Redis forgot them, or they expired): claimed
    // again; one another server took meanwhile is reported.
    void Reclaim(const std::vector<RoomInfo>& rooms) {
        // Needs a connection with no replies outstanding; an empty list sends nothing. A room
        // whose name is taken stays in m_own, so the next heartbeat finds it lost again and tries
        // the claim once more.
        for (const RoomInfo& info : rooms)
            m_cmd.Append(RoomArgs(kClaim, info));
        for (const RoomInfo& info : rooms) {
            Reply r = m_cmd.Get();
            if (!Check(r)) return;
            if (r.Integer() != 1)
                m_events->OnDirectoryNote("room_name_conflict",
                                          "another server holds a room named \"" + info.name +
                                              "\" too; this one's room is not listed on the others");
        }
    }

    void Heartbeat() {
        DirectoryLoad load;
        {
            // The load is copied so that the lock is not held during the network calls, which
            // would make Report() wait for Redis.
            std::lock_guard lock(m_mutex);
            load = m_load;
        }
        const std::string key = Key("server", m_self.id);
        m_cmd.Append({"HSET", key, "address", Address(), "clients", std::to_string(load.clients), "rooms",
                      std::to_string(load.rooms), "players", std::to_string(load.players), "maxClients",
                      std::to_string(load.maxClients)});
        // The expiry covers the whole server entry: a server that stops beating vanishes after
        // expiryMs. The set of server ids does not expire, and LookAtServers() clears it of such
        // ids.
        m_cmd.Append({"PEXPIRE", key, std::to_string(m_settings.expiryMs)});
        m_cmd.Append({"SADD", ServersKey(), m_self.id});
        // With two rooms the call is EVAL, script, "2", both keys, server id, expiry. With none
        // the count is "0" and the script returns an empty list.
        std::vector<std::string> refresh = {"EVAL", kRefresh, std::to_string(m_own.size())};
        std::vector<const RoomInfo*> rooms;
        for (const auto& [name, info] : m_own) {
            refresh.push_back(Key("room", name));
            // Kept in the same order as the keys, so position 1 in the script's answer is
            // rooms[0]. The pointers stay good because m_own does not change before the lost rooms
            // are copied.
            rooms.push_back(&info);
        }
        refresh.push_back(m_self.id);
        refresh.push_back(std::to_string(m_settings.expiryMs));
        m_cmd.Append(refresh);
        // The replies to HSET, PEXPIRE and SADD come first; the fourth is the script's list of
        // lost rooms.
        for (int i = 0; i < 3; ++i)
            if (!Check(m_cmd.Get())) return;
        Reply lost = m_cmd.Get();
        if (!Check(lost)) return;
        std::vector<RoomInfo> again;
        if (lost.r->type == REDIS_REPLY_ARRAY)
            for (std::size_t i = 0; i < lost.r->elements; ++i) {
                const long long at = lost.r->element[i]->integer;
                if (at >= 1 && static_cast<std::size_t>(at) <= rooms.size()) again.push_back(*rooms[at - 1]);
            }
        Reclaim(again);
    }

    // The live servers and their loads; the rooms of servers that went are dropped.
    void LookAtServers() {
        Reply ids = m_cmd.Run({"SMEMBERS", ServersKey()});
        if (!Check(ids)) return;
        std::vector<std::string> members;
        if (ids.r->type == REDIS_REPLY_ARRAY)
            for (std::size_t i = 0; i < ids.r->elements; ++i)
                members.push_back(Text(ids.r->element[i]));
        // The ids stay in the order of members, which pairs each reply below with its server.
        for (const std::string& id : members)
            m_cmd.Append({"HGETALL", Key("server", id)});
        std::map<std::string, DirectoryServer> alive;
        std::vector<std::string> dead;
        for (const std::string& id : members) {
            Reply h = m_cmd.Get();
            if (!Check(h)) return;
            std::map<std::string, std::string> fields;
            // HGETALL answers with a flat list of field, value, field, value, hence the step of
            // two.
            if (h.r->type == REDIS_REPLY_ARRAY)
                for (std::size_t i = 0; i + 1 < h.r->elements; i += 2)
                    fields[Text(h.r->element[i])] = Text(h.r->element[i + 1]);
            DirectoryServer s;
            s.id = id;
            if (fields.empty() || !ParseAddress(fields["address"], s.host, s.port)) {
                // No fields means that the entry ran out, so the server is dead. One with an
                // unreadable address is passed over but stays in the set.
                if (fields.empty()) dead.push_back(id);
                continue;
            }
            ParseCount(fields["clients"], 1u << 30, s.clients);
            ParseCount(fields["rooms"], 1u << 30, s.rooms);
            ParseCount(fields["players"], 1u << 30, s.players);
            ParseCount(fields["maxClients"], 1u << 30, s.maxClients);
            alive[id] = s;
        }
        if (!dead.empty()) {
            std::vector<std::string> srem = {"SREM", ServersKey()};
            srem.insert(srem.end(), dead.begin(), dead.end());
            // A server taken out too early comes back by itself, as each of its heartbeats adds
            // its id again.
            if (!Check(m_cmd.Run(srem))) return;
        }
        // Replaced only when every reply was read, so a break halfway leaves no partial list that
        // would make live servers look dead.
        m_servers = alive;
        std::vector<DirectoryServer> list;
        for (const auto& [id, s] : alive)
            list.push_back(s);
        m_events->OnServers(list);
        std::vector<DirectoryRoom> gone;
        for (auto it = m_remote.begin(); it != m_remote.end();) {
            if (alive.count(it->second.server)) {
                ++it;
                continue;
            }
            DirectoryRoom r = it->second;
            r.info.removedFromList = true;
            gone.push_back(r);
            it = m_remote.erase(it);
        }
        if (gone.empty()) return;
        // A dead server's rooms free their names now, not when their entries run out a moment later.
        for (const DirectoryRoom& r : gone)
            m_cmd.Append({"EVAL", kRelease, "1", Key("room", r.info.name), r.server});
        // Leaves only the loop on a failure: these rooms are already out of m_remote, so the
        // report below is the one chance to tell of them.
        for (std::size_t i = 0; i < gone.size(); ++i)
            if (!Check(m_cmd.Get())) break;
        m_events->OnRemoteRooms(gone);
    }

    // Turns a HGETALL reply into a room. A key that does not exist answers with an empty list,
    // which leaves the server empty and gives false; on false the contents of out are not to be
    // used.
    bool ReadRoom(const redisReply* h, const std::string& name, DirectoryRoom& out) const {
        std::map<std::string, std::string> f;
        if (!h || h->type != REDIS_REPLY_ARRAY) return false;
        for (std::size_t i = 0; i + 1 < h->elements; i += 2)
            f[Text(h->element[i])] = Text(h->element[i + 1]);
        std::uint32_t players = 0, max = 0;
        out = {};
        out.info.name = name;
        out.server = f["server"];
        // The limit of 1 << 20 (1048576) also ensures that the counts fit into an int.
        if (out.server.empty() || !ParseAddress(f["address"], out.host, out.port) ||
            !ParseCount(f["players"], 1u << 20, players) || !ParseCount(f["max"], 1u << 20, max))
            return false;
        out.info.playerCount = static_cast<int>(players);
        out.info.maxPlayers = static_cast<int>(max);
        out.info.isOpen = f["open"] == "1";
        out.info.isVisible = f["visible"] == "1";
        return protocol::IsCleanText(name, 1, 1024);
    }

    // Every room of the other servers, read anew: what differs from what this server knew is reported.
    void Resync() {
        const std::string pattern = m_settings.keyPrefix + "room:*";
        // The 5 is the length of "room:". With the prefix "pr:" this is 8, and "pr:room:arena" cut
        // from there leaves "arena".
        const std::size_t prefix = m_settings.keyPrefix.size() + 5;
        std::vector<std::string> keys;
        // SCAN starts with cursor "0" and is finished when it hands back "0"; a batch may be empty
        // before that. It may return a key twice, which does no harm because now is keyed by room
        // name.
        std::string cursor = "0";
        do {
            Reply r = m_cmd.Run({"SCAN", cursor, "MATCH", pattern, "COUNT", "1000"});
            if (!Check(r)) return;
            if (r.r->type != REDIS_REPLY_ARRAY || r.r->elements != 2) break;
            cursor = Text(r.r->element[0]);
            const redisReply* batch = r.r->element[1];
            for (std::size_t i = 0; i < batch->elements; ++i)
                keys.push_back(Text(batch->element[i]));
        } while (cursor != "0");
        for (const std::string& k : keys)
            m_cmd.Append({"HGETALL", k});
        std::map<std::string, DirectoryRoom> now;
        for (const std::string& k : keys) {
            Reply h = m_cmd.Get();
            if (!Check(h)) return;
            DirectoryRoom room;
            // Tested after the reply was taken, so a skipped key does not shift the pairing. A
            // room that vanished since the scan ends here.
            if (k.size() <= prefix || !ReadRoom(h.r, k.substr(prefix), room)) continue;
            if (room.server == m_self.id || (!m_servers.empty() && !m_servers.count(room.server))) continue;
            now[room.info.name] = room;
        }
        std::vector<DirectoryRoom> changed;
        for (const auto& [name, room] : now) {
            auto it = m_remote.find(name);
            // A room that is new, has other details (3 players before, 4 now) or has passed to
            // another server counts as changed.
            if (it == m_remote.end() || !(it->second.info == room.info) || it->second.server != room.server)
                changed.push_back(room);
        }
        for (const auto& [name, room] : m_remote)
            if (!now.count(name)) {
                DirectoryRoom gone = room;
                gone.info.removedFromList = true;
                changed.push_back(gone);
            }
        // Comes after both comparisons, as they need the old map and the move empties now.
        m_remote = std::move(now);
        if (!changed.empty()) m_events->OnRemoteRooms(changed);
    }

    void ReadMessages() {
        // Called once poll has seen something on the socket, as this read would otherwise block
        // until the timeout. It may bring several messages or part of one; the reader keeps an
        // unfinished one for the next call.
        if (redisBufferRead(m_sub.c) != REDIS_OK) {
            Down("lost " + Describe() + ": " + m_sub.error());
            return;
        }
        std::vector<DirectoryRoom> changed;
        for (;;) {
            void* p = nullptr;
            if (redisGetReplyFromReader(m_sub.c, &p) != REDIS_OK) {
                Down("lost " + Describe() + ": " + m_sub.error());
                // The changes gathered so far are dropped, since Down() has already forgotten the
                // other servers' rooms.
                return;
            }
            // Null without an error means that no complete message is left in the buffer.
            if (!p) break;
            Reply r(p);
            // A published message is an array of three: the word "message", the channel and the
            // text. Anything else on this connection is skipped.
            if (r.r->type != REDIS_REPLY_ARRAY || r.r->elements != 3 || Text(r.r->element[0]) != "message") continue;
            DirectoryRoom room;
            if (ParseMessage(Text(r.r->element[2]), room) && room.server != m_self.id) {
                if (room.info.removedFromList) {
                    auto it = m_remote.find(room.info.name);
                    // Only the holder on record can remove a room. If A's late removal arrives
                    // after B's announcement of the same name, B's room stays.
                    if (it == m_remote.end() || it->second.server != room.server) continue;
                    m_remote.erase(it);
                } else {
                    m_remote[room.info.name] = room;
                }
                changed.push_back(room);
            }
        }
        if (!changed.empty()) m_events->OnRemoteRooms(changed);
    }

    // Returns false for anything malformed, and out is written only once all checks have passed.
    static bool ParseMessage(const std::string& text, DirectoryRoom& out) {
        std::vector<std::string> f;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = text.find('\t', start);
            // Empty fields are kept, so exactly eight tabs make the nine fields needed; one more
            // tab makes ten, and the message is refused.
            f.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        std::uint32_t port = 0, players = 0, max = 0;
        if (f.size() != 9 || f[0].empty() || !protocol::IsCleanText(f[1], 1, 1024) ||
            !protocol::IsCleanText(f[2], 1, 255) || !ParseCount(f[3], 65535, port) || port == 0 ||
            !ParseCount(f[4], 1u << 20, players) || !ParseCount(f[5], 1u << 20, max))
            return false;
        out = {};
        out.server = f[0];
        out.info.name = f[1];
        out.host = f[2];
        out.port = static_cast<std::uint16_t>(port);
        out.info.playerCount = static_cast<int>(players);
        out.info.maxPlayers = static_cast<int>(max);
        out.info.isOpen = f[6] == "1";
        out.info.isVisible = f[7] == "1";
        out.info.removedFromList = f[8] == "1";
        return true;
    }

    // This server and its rooms, after (re)connecting; claims that find their name taken are reported.
    void Register() {
        // Every room held is put forward again, not just those changed while down, because Redis
        // may have lost its entries meanwhile.
        std::vector<RoomInfo> rooms;
        for (const auto& [name, info] : m_own)
            rooms.push_back(info);
        Reclaim(rooms);
        if (!m_up) return;
        for (const RoomInfo& info : rooms)
            m_cmd.Append(Publish(info));
        for (std::size_t i = 0; i < rooms.size(); ++i)
            if (!Check(m_cmd.Get())) return;
        Heartbeat();
    }

    // Leaving: this server's rooms and entry go, and the others hear of it at once.
    void Unregister() {
        for (const auto& [name, info] : m_own) {
            m_cmd.Append({"EVAL", kRelease, "1", Key("room", name), m_self.id});
            RoomInfo gone = info;
            gone.removedFromList = true;
            m_cmd.Append(Publish(gone));
        }
        m_cmd.Append({"DEL", Key("server", m_self.id)});
        m_cmd.Append({"SREM", ServersKey(), m_self.id});
        // Two commands per room and two for the server: three rooms make 2 * 3 + 2 = 8 replies. If
        // one fails, the rest of the entries go by their expiry.
        for (std::size_t i = 0; i < 2 * m_own.size() + 2; ++i)
            if (!Check(m_cmd.Get())) return;
        m_own.clear();
    }

    // Each pass takes the queued work, connects if that is due, does the work, then the periodic
    // duties, and finally sleeps in poll until a wake, a lobby message or the next deadline.
    void Run() {
        std::uint64_t nextHeartbeat = 0, nextLook = 0, nextResync = 0;
        bool toldDown = false;
        for (;;) {
            std::vector<Work> work;
            bool stop;
            {
                std::lock_guard lock(m_mutex);
                // The whole queue is taken in one go, so callers can queue more while this batch
                // talks to Redis. The stop flag is read under the same lock, so whatever was
                // queued before Stop() is in this last batch.
                work.assign(m_work.begin(), m_work.end());
                m_work.clear();
                stop = m_stop;
            }
            std::uint64_t now = NowMs();
            // m_nextConnectMs starts at 0, so the first attempt comes at once. No connection is
            // opened just to stop.
            if (!m_up && !stop && now >= m_nextConnectMs) {
                std::string error;
                if (Connect(error)) {
                    // Must be set before Register(): Down() reports a break only while this is
                    // true.
                    m_up = true;
                    toldDown = false;
                    m_events->OnDirectoryState(true, {});
                    Register();
                    nextHeartbeat = NowMs() + m_settings.heartbeatMs;
                    // Both fall due in this same pass, and the servers are looked at first, so
                    // Resync() can already leave out rooms of dead ones. The heartbeat waits, as
                    // Register() has just sent one.
                    nextLook = nextResync = 0;
                } else {
                    m_nextConnectMs = now + 1000;
                    // Only the first failed attempt since the last connection is reported; the
                    // retries after it stay silent.
                    if (!toldDown) m_events->OnDirectoryState(false, error);
                    toldDown = true;
                }
            }
            std::vector<Work> claims, updates, lookups;
            // Sorted by kind, with claims done before updates, so an update queued behind its
            // room's claim finds that claim made. Within a kind the order of the queue is kept.
            for (Work& w : work)
                (w.kind == Work::Kind::Claim ? claims : w.kind == Work::Kind::Lookup ? lookups : updates)
                    .push_back(std::move(w));
            if (!claims.empty()) {
                if (m_up)
                    DoClaims(claims);
                else
                    for (const Work& w : claims)
                        m_events->OnClaimed(w.request, ClaimResult::Unavailable);
            }
            // Also called while down, because it keeps m_own up to date; lookups likewise, so that
            // they are answered.
            if (!updates.empty()) DoUpdates(updates);
            if (!lookups.empty()) DoLookups(lookups);
            if (stop) break;
            now = NowMs();
            // m_up is asked again before each duty, since the one before may have lost the
            // connection.
            if (m_up && now >= nextHeartbeat) {
                nextHeartbeat = now + m_settings.heartbeatMs;
                Heartbeat();
            }
            if (m_up && now >= nextLook) {
                // A heartbeat of 2000 ms makes this look every 500 ms, so a server that went is
                // noticed soon after its entry expires.
                nextLook = now + m_settings.heartbeatMs / 4;
                LookAtServers();
            }
            if (m_up && now >= nextResync) {
                nextResync = now + m_settings.resyncMs;
                Resync();
            }
            now = NowMs();
            std::uint64_t due = std::min(nextHeartbeat, nextLook);
            if (!m_up) due = m_nextConnectMs;
            // Signed, because a deadline already past would wrap round as unsigned; it gives a
            // wait of 0. One 400 ms away gives 250. That cap also means a resync, which is not
            // part of due, starts at most about 250 ms late while idle.
            const int wait = static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(due) -
                                                                           static_cast<std::int64_t>(now),
                                                                       0, 250));
            // poll ignores a descriptor of -1, so while Redis is down only the wake can end the
            // wait early.
            pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_up ? m_sub.c->fd : -1, POLLIN, 0}};
            poll(fds, 2, wait);
            if (fds[0].revents & POLLIN) {
                std::uint64_t v;
                // Clears the counter, or the next poll would return at once. Work queued from here
                // on is picked up at the top of the loop.
                [[maybe_unused]] auto r = read(m_wakeFd, &v, sizeof v);
            }
            // A hang-up or error is read as well, because the failing read is what leads to
            // Down().
            if (m_up && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadMessages();
        }
        if (m_up) Unregister();
        m_cmd.Close();
        m_sub.Close();
        m_up = false;
    }

    RedisDirectorySettings m_settings;
    DirectoryIdentity m_self;
    DirectoryEvents* m_events = nullptr;
    std::thread m_thread;
    int m_wakeFd = -1;
    std::mutex m_mutex; // the work, the load and the stop flag
    std::deque<Work> m_work;
    DirectoryLoad m_load;
    bool m_stop = false;

    // The thread's own.
    Conn m_cmd, m_sub;
    bool m_up = false;
    // Set one second ahead both by Down() and by a failed attempt, so a dead Redis is not tried in
    // a tight loop.
    std::uint64_t m_nextConnectMs = 0;
    // Survives a lost connection and is the source for entering the rooms again; a heartbeat
    // refreshes exactly these.
    std::map<std::string, RoomInfo> m_own;          // this server's rooms as it registered them
    // Keyed by room name and holding what was last reported through OnRemoteRooms, so that changes
    // and removals can be told from it. Emptied when the directory goes down.
    std::map<std::string, DirectoryRoom> m_remote;  // the others'
    std::map<std::string, DirectoryServer> m_servers;
};

} // namespace

bool ParseRedisUrl(std::string_view url, RedisDirectorySettings& out, std::string& error) {
    constexpr std::string_view scheme = "redis://";
    if (url.substr(0, scheme.size()) != scheme) {
        error = "the directory must be redis://HOST[:PORT]";
        return false;
    }
    std::string_view rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find('@') != std::string_view::npos || rest.find('/') != std::string_view::npos) {
        error = "the directory must be redis://HOST[:PORT] (a password goes in PROPYARD_REDIS_PASSWORD)";
        return false;
    }
    std::string host(rest);
    std::uint16_t port = 6379;
    if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        std::uint32_t p = 0;
        // A colon with nothing after it is refused too, as ParseCount() takes no empty text.
        if (!ParseCount(std::string(rest.substr(colon + 1)), 65535, p) || p == 0) {
            error = "the directory's port must be a number from 1 to 65535";
            return false;
        }
        port = static_cast<std::uint16_t>(p);
        host = std::string(rest.substr(0, colon));
    }
    if (host.empty() || !protocol::IsCleanText(host, 1, 255)) {
        error = "the directory must be redis://HOST[:PORT]";
        return false;
    }
    out.host = host;
    out.port = port;
    return true;
}

// Only holds the settings, with their limits applied; the thread and the connections come with
// Start().
std::shared_ptr<Directory> MakeRedisDirectory(const RedisDirectorySettings& settings) {
    return std::make_shared<RedisDirectory>(settings);
}

} // namespace propyard::roomservice

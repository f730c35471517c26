#pragma once
// The room service's wire protocol, version 3 (version 2 without rejoining and redirects; 1 without
// poses).
//
// Transport: one ENet connection per client, every message one reliable packet on channel 0, so the
// server's order is every receiver's order; poses alone go unreliably on channel 1 (droppable traffic, see
// Delivery below). A message is a sequence of MessagePack values (no enclosing array): the message type as an
// unsigned integer, then the fields below in order. Nothing may follow the last field. Integers are checked
// against their field's range; floats are 32-bit; strings of the protocol itself are str. A "props" field is
// a count followed by that many (key str, boxed value) pairs.
//
// Boxed values: int (msgpack int within int32), float (float32 only), bool, string (str), 3-vector
// (ext type 1, 12 bytes: x, y, z as little-endian float32), byte array (bin), array (array of boxed
// values, nested at most kMaxValueDepth deep). nil, maps and other ext types are not boxed values.
//
// Client to server                                   Server to client
//  1 Hello       u32 protocol, str appId, str appVer  64 Welcome      u32 protocol, 8 x u32 limits (in the
//  2 SetName     str name                                             order of ServerLimitsInfo)
//  3 JoinLobby                                        65 Bye          u8 cause, str reason (then the server
//  4 LeaveLobby                                                       disconnects)
//  5 CreateRoom  str name, u32 maxPlayers (0 = the    66 JoinedLobby
//                server's), bool open, bool visible,  67 RoomList     bool full, u32 n, n x (str name,
//                bool redirected                                      u32 players, u32 max, bool open,
//  6 JoinRoom    str name, bool redirected                            bool visible, bool removed)
//  7 LeaveRoom   bool becomeInactive                  68 CreateFailed i16 code, str message
//  8 SetProps    i32 targetActor, props               69 JoinFailed   i16 code, str message
//  9 Call        u8 target (0 player, 1 others,       70 JoinedRoom   str room, u32 max, bool open, bool
//                2 all), i32 targetActor, i32 view,                   visible, i32 scene (-1 none), i32
//                str method, array args                               local actor, i32 master actor (0
// 10 Instantiate i32 view, str path, 3 x f32 pos,                     none), bool rejoined, bin token,
//                4 x f32 rot (x y z w), u8 group,                     u32 n, n x (i32 actor, str name,
//                array data                                           bool inactive, props), u32 m, m x
// 11 Destroy     i32 view                                             i32 view (the live objects)
// 12 LoadScene   i32 buildIndex                       71 PlayerEntered i32 actor, str name, props
// 13 SetRoomFlags bool open, bool visible             72 PlayerLeft   i32 actor
// 14 Poses       u32 timeMs, bin poses (n x 23 bytes,  73 MasterSwitched i32 actor
//                see below; unreliable, channel 1)    74 LeftRoom
// 15 RejoinRoom  str room, i32 actor, bin token       75 PropsChanged i32 actor, props (changed keys)
//                                                     76 NameChanged  i32 actor, str name
//                                                     77 CallEvent    i32 sender, i32 view, str method,
//                                                                     array args
//                                                     78 Instantiated i32 owner, then the fields of
//                                                                     Instantiate as sent
//                                                     79 Destroyed    i32 byActor (0: server), i32 view
//                                                     80 SceneLoad    i32 buildIndex
//                                                     81 RoomFlags    bool open, bool visible
//                                                     82 Refused      i16 code, str message
//                                                     83 PoseEvent    i32 sender, then the fields of
//                                                                     Poses as sent (unreliable, channel 1)
//                                                     84 PlayerInactive i32 actor
//                                                     85 PlayerReturned i32 actor
//                                                     86 Redirect     str host, u32 port, str room
//
// One pose is 23 bytes: the view id (i32), x, y, z (f32), all little-endian, then the rotation as its
// three smallest components (i16 each, little-endian, scaled by 32767 * sqrt 2) after one byte naming
// the largest (0..3 for x, y, z, w; it is made positive and rebuilt from the other three).
//
// The server relays calls and instantiations by copying the sender's bytes after the target fields,
// so a relay costs one copy, not a re-encoding. View ids are allocated by the owner's client library
// from its actor number's block (actor * kViewIdsPerActor + 1 .. + kViewIdsPerActor - 1); the server
// checks the block and that the id is not live.
//
// Rejoining. JoinedRoom carries a rejoin token: 32 random bytes from the system's generator, which
// only that player's client knows (the server never logs it). When a client's connection times out,
// its player stays in the room as inactive for the server's reconnect window (Welcome's
// reconnectWindowMs; 0: no token and no inactive players): actor number, name, properties and objects
// kept, the others told PlayerInactive, the master role passed to the lowest active actor (none while
// every player is inactive). A new connection sends RejoinRoom with the room, its actor and the token:
// a wrong token, a player that is gone or a room that is gone is refused with JoinFailed
// (RejoinRefused and the reason); otherwise it gets JoinedRoom with rejoined set and the room as it is
// (players with their properties and inactive flags, the scene, the live objects' view ids, then each
// live object's Instantiated as for a late joiner, its own included), and the others PlayerReturned. A
// connection that still held the place (the server had not noticed its loss) is closed with Bye
// Replaced. A player that does not come back within the window leaves: its objects are destroyed and
// the others told PlayerLeft. An explicit LeaveRoom, or a goodbye of the client, leaves at once.
//
// Redirects. With a directory, a server may answer CreateRoom or JoinRoom with Redirect: the room
// lives on (or is to be created on) the server at host:port; the client repeats the request there with
// redirected set, to which no server redirects again.
//
// Delivery and the output budget. Every message the server queues for a client says whether it may be
// dropped (Delivery in ServerCore.h, given to Transport::Send):
//  - Reliable: channel 0, reliable and ordered. Every message above but Poses and PoseEvent is Reliable.
//  - Droppable: channel 1 (when the client opened two channels), unreliable and sequenced: traffic that
//    the sender's next message replaces: PoseEvent, an owner's poses sent about 20 times a second. A new
//    message kind of that sort is sent by the core with Delivery::Droppable and needs nothing else.
// What waits for one client is limited to ServerLimits::maxQueuedBytesPerClient. A message that does
// not fit first drops the Droppable messages waiting for that client (oldest first, counted in
// ServerStats::messagesDropped); a Droppable one that still does not fit is dropped itself; a Reliable
// one that still does not fit disconnects the client ("too slow: ...", logged and counted as
// output_budget). A single message larger than the budget is still sent to a client with nothing
// waiting.
//
// Before its Hello, a client's messages are not decoded: anything but a Hello of at most 1 KB closes
// the connection. Past its rate limit, a client's requests are dropped undecoded. Decoding is linear in
// the message's size.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/roomservice.h"

namespace propyard::roomservice::protocol {

inline constexpr std::uint32_t kProtocolVersion = 3;
inline constexpr std::size_t kRejoinTokenBytes = 32;
inline constexpr int kMaxValueDepth = 8;
inline constexpr int kViewIdsPerActor = 1000;
inline constexpr std::int32_t kMaxActorNumber = 2147483647 / kViewIdsPerActor - 1;
inline constexpr std::size_t kPoseBytes = 23;
inline constexpr std::size_t kMaxPosesPerMessage = 256;
inline constexpr std::uint8_t kReliableChannel = 0;
inline constexpr std::uint8_t kPoseChannel = 1;
inline constexpr std::size_t kChannelCount = 2;

enum class MsgType : std::uint8_t {
    Hello = 1,
    SetName = 2,
    JoinLobby = 3,
    LeaveLobby = 4,
    CreateRoom = 5,
    JoinRoom = 6,
    LeaveRoom = 7,
    SetProps = 8,
    Call = 9,
    Instantiate = 10,
    Destroy = 11,
    LoadScene = 12,
    SetRoomFlags = 13,
    Poses = 14,
    RejoinRoom = 15,

    Welcome = 64,
    Bye = 65,
    JoinedLobby = 66,
    RoomList = 67,
    CreateFailed = 68,
    JoinFailed = 69,
    JoinedRoom = 70,
    PlayerEntered = 71,
    PlayerLeft = 72,
    MasterSwitched = 73,
    LeftRoom = 74,
    PropsChanged = 75,
    NameChanged = 76,
    CallEvent = 77,
    Instantiated = 78,
    Destroyed = 79,
    SceneLoad = 80,
    RoomFlags = 81,
    Refused = 82,
    PoseEvent = 83,
    PlayerInactive = 84,
    PlayerReturned = 85,
    Redirect = 86,
};
const char* MsgTypeName(MsgType type);

// ----- Client to server, as the server decodes them: views into the received bytes -----

// One property of a write: the key and the encoded bytes of its (validated) boxed value.
struct RawProperty {
    std::string_view key;
    std::string_view value;
};

namespace c2s {
struct Hello {
    std::uint32_t protocolVersion = 0;
    std::string_view appId, appVersion;
};
struct SetName {
    std::string_view name;
};
struct JoinLobby {};
struct LeaveLobby {};
struct CreateRoom {
    std::string_view name;
    std::uint32_t maxPlayers = 0;
    bool isOpen = true, isVisible = true;
    bool redirected = false;
};
struct JoinRoom {
    std::string_view name;
    bool redirected = false;
};
struct RejoinRoom {
    std::string_view room;
    std::int32_t actor = 0;
    std::string_view token;
};
struct LeaveRoom {
    bool becomeInactive = false;
};
struct SetProps {
    std::int32_t targetActor = 0;
    std::vector<RawProperty> properties;
};
struct Call {
    CallTarget::Kind target = CallTarget::Kind::All;
    std::int32_t targetActor = 0;
    std::int32_t viewId = 0;
    std::string_view method;
    std::string_view relayTail; // the encoded view, method and args, as the receivers get them
};
struct Instantiate {
    std::int32_t viewId = 0;
    std::string_view resourcePath;
    std::string_view relayTail; // every field as encoded, for the Instantiated event
    std::size_t dataBytes = 0;  // the encoded size of the instantiation data
};
struct Destroy {
    std::int32_t viewId = 0;
};
struct LoadScene {
    std::int32_t buildIndex = 0;
};
struct SetRoomFlags {
    bool isOpen = true, isVisible = true;
};
struct Poses {
    std::uint32_t timeMs = 0;
    std::string_view poses;     // n x kPoseBytes (checked), each starting with its view id
    std::string_view relayTail; // the time and the poses as encoded, for the PoseEvent
    std::size_t Count() const { return poses.size() / kPoseBytes; }
    std::int32_t ViewId(std::size_t i) const; // of the i-th pose
};
} // namespace c2s

using ClientMessage = std::variant<c2s::Hello, c2s::SetName, c2s::JoinLobby, c2s::LeaveLobby, c2s::CreateRoom,
                                   c2s::JoinRoom, c2s::LeaveRoom, c2s::SetProps, c2s::Call, c2s::Instantiate,
                                   c2s::Destroy, c2s::LoadScene, c2s::SetRoomFlags, c2s::Poses, c2s::RejoinRoom>;

// Decoder memory kept between decodes (the duplicate-key check's table), so that a busy decoding thread
// does not allocate it per message. One per thread; the decoded messages do not point into it.
class DecodeScratch {
public:
    DecodeScratch();
    ~DecodeScratch();
    DecodeScratch(const DecodeScratch&) = delete;
    DecodeScratch& operator=(const DecodeScratch&) = delete;
    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// The message type that encoded bytes start with, read without decoding anything else; 0 when they do
// not start with an unsigned integer of at most 255.
std::uint32_t PeekMessageType(std::string_view bytes);

// Decodes and validates one client message. The result points into `bytes`. On failure returns false
// with a short reason in `error`.
bool DecodeClientMessage(std::string_view bytes, ClientMessage& out, std::string& error,
                         DecodeScratch* scratch = nullptr);

// Client-side encoders.
std::string EncodeHello(std::string_view appId, std::string_view appVersion,
                        std::uint32_t protocolVersion = kProtocolVersion);
std::string EncodeSetName(std::string_view name);
std::string EncodeJoinLobby();
std::string EncodeLeaveLobby();
std::string EncodeCreateRoom(std::string_view name, const RoomOptions& options, bool redirected = false);
std::string EncodeJoinRoom(std::string_view name, bool redirected = false);
std::string EncodeRejoinRoom(std::string_view room, std::int32_t actor, std::string_view token);
std::string EncodeLeaveRoom(bool becomeInactive);
std::string EncodeSetProps(std::int32_t targetActor, const Properties& changed);
std::string EncodeCall(const CallTarget& target, std::int32_t viewId, std::string_view method,
                       const ValueArray& args);
std::string EncodeInstantiate(const Instantiation& object);
std::string EncodeDestroy(std::int32_t viewId);
std::string EncodeLoadScene(std::int32_t buildIndex);
std::string EncodeSetRoomFlags(bool isOpen, bool isVisible);
// At most kMaxPosesPerMessage poses.
std::string EncodePoses(std::uint32_t timeMs, const std::vector<ViewPose>& poses);

// ----- Server to client, as the client decodes them: owned values -----

struct PlayerRecord {
    std::int32_t actor = 0;
    std::string name;
    Properties properties;
    bool inactive = false;
};

namespace s2c {
struct Welcome {
    std::uint32_t protocolVersion = 0;
    ServerLimitsInfo limits;
};
struct Bye {
    DisconnectCause cause = DisconnectCause::None;
    std::string reason;
};
struct JoinedLobby {};
struct RoomList {
    bool full = false;
    std::vector<RoomInfo> rooms;
};
struct CreateFailed {
    std::int16_t code = 0;
    std::string message;
};
struct JoinFailed {
    std::int16_t code = 0;
    std::string message;
};
struct JoinedRoom {
    std::string room;
    std::uint32_t maxPlayers = 0;
    bool isOpen = true, isVisible = true;
    std::int32_t sceneIndex = -1;
    std::int32_t localActor = 0;
    std::int32_t masterActor = 0;
    bool rejoined = false;
    std::string token;
    std::vector<PlayerRecord> players;
    std::vector<std::int32_t> liveViews;
};
struct PlayerEntered {
    PlayerRecord player;
};
struct PlayerLeft {
    std::int32_t actor = 0;
};
struct MasterSwitched {
    std::int32_t actor = 0;
};
struct LeftRoom {};
struct PropsChanged {
    std::int32_t actor = 0;
    Properties changed;
};
struct NameChanged {
    std::int32_t actor = 0;
    std::string name;
};
struct CallEvent {
    std::int32_t sender = 0;
    std::int32_t viewId = 0;
    std::string method;
    ValueArray args;
};
struct Instantiated {
    Instantiation object;
};
struct Destroyed {
    std::int32_t byActor = 0;
    std::int32_t viewId = 0;
};
struct SceneLoad {
    std::int32_t buildIndex = 0;
};
struct RoomFlags {
    bool isOpen = true, isVisible = true;
};
struct Refused {
    std::int16_t code = 0;
    std::string message;
};
struct PoseEvent {
    std::int32_t sender = 0;
    std::uint32_t timeMs = 0;
    std::vector<ViewPose> poses;
};
struct PlayerInactive {
    std::int32_t actor = 0;
};
struct PlayerReturned {
    std::int32_t actor = 0;
};
struct Redirect {
    std::string host;
    std::uint16_t port = 0;
    std::string room;
};
} // namespace s2c

using ServerMessage =
    std::variant<s2c::Welcome, s2c::Bye, s2c::JoinedLobby, s2c::RoomList, s2c::CreateFailed, s2c::JoinFailed,
                 s2c::JoinedRoom, s2c::PlayerEntered, s2c::PlayerLeft, s2c::MasterSwitched, s2c::LeftRoom,
                 s2c::PropsChanged, s2c::NameChanged, s2c::CallEvent, s2c::Instantiated, s2c::Destroyed,
                 s2c::SceneLoad, s2c::RoomFlags, s2c::Refused, s2c::PoseEvent, s2c::PlayerInactive,
                 s2c::PlayerReturned, s2c::Redirect>;

bool DecodeServerMessage(std::string_view bytes, ServerMessage& out, std::string& error);

// Server-side encoders. Raw properties are (key, encoded value) pairs as the server stores them.
struct RawPlayer {
    std::int32_t actor = 0;
    std::string_view name;
    std::vector<RawProperty> properties;
    bool inactive = false;
};
struct RawJoinedRoom {
    std::string_view room;
    std::uint32_t maxPlayers = 0;
    bool isOpen = true, isVisible = true;
    std::int32_t sceneIndex = -1, localActor = 0, masterActor = 0;
    bool rejoined = false;
    std::string_view token;
    std::vector<RawPlayer> players;
    std::vector<std::int32_t> liveViews;
};
std::string EncodeWelcome(const ServerLimitsInfo& limits, std::uint32_t protocolVersion = kProtocolVersion);
std::string EncodeBye(DisconnectCause cause, std::string_view reason);
std::string EncodeJoinedLobby();
std::string EncodeRoomList(bool full, const std::vector<RoomInfo>& rooms);
std::string EncodeCreateFailed(std::int16_t code, std::string_view message);
std::string EncodeJoinFailed(std::int16_t code, std::string_view message);
std::string EncodeJoinedRoom(const RawJoinedRoom& m);
std::string EncodePlayerEntered(const RawPlayer& player);
std::string EncodePlayerLeft(std::int32_t actor);
std::string EncodeMasterSwitched(std::int32_t actor);
std::string EncodeLeftRoom();
std::string EncodePropsChanged(std::int32_t actor, const std::vector<RawProperty>& changed);
std::string EncodeNameChanged(std::int32_t actor, std::string_view name);
// `relayTail` comes from c2s::Call / c2s::Instantiate.
std::string EncodeCallEvent(std::int32_t sender, std::string_view relayTail);
std::string EncodeInstantiated(std::int32_t owner, std::string_view relayTail);
std::string EncodeDestroyed(std::int32_t byActor, std::int32_t viewId);
std::string EncodeSceneLoad(std::int32_t buildIndex);
std::string EncodeRoomFlags(bool isOpen, bool isVisible);
std::string EncodeRefused(std::int16_t code, std::string_view message);
// `relayTail` comes from c2s::Poses.
std::string EncodePoseEvent(std::int32_t sender, std::string_view relayTail);
std::string EncodePlayerInactive(std::int32_t actor);
std::string EncodePlayerReturned(std::int32_t actor);
std::string EncodeRedirect(std::string_view host, std::uint16_t port, std::string_view room);

// One pose in its 23-byte form, and back (false for a rotation that is not one).
void PackPose(const ViewPose& pose, char out[kPoseBytes]);
bool UnpackPose(const char in[kPoseBytes], ViewPose& out);

// The encoded form of one boxed value, and its decoding (false for bytes that are not one valid value).
std::string EncodeValue(const Value& value);
bool DecodeValue(std::string_view bytes, Value& out);

// Text checks shared by client and server: valid UTF-8 without control characters (U+0000..U+001F,
// U+007F..U+009F), at most maxBytes long, and at least minBytes.
bool IsCleanText(std::string_view text, std::size_t minBytes, std::size_t maxBytes);

} // namespace propyard::roomservice::protocol

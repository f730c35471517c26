// The navigation mesh: baked with Recast from the scene's static colliders into a single Detour tile;
// agents are moved by a Detour crowd.
#include "platform/engine/nav/NavMesh.h"

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include "platform/engine/core/Reflect.h"
#include "platform/engine/core/Scene.h"
#include "platform/engine/nav/NavMeshAgent.h"
#include "platform/engine/physics/CharacterController.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/PhysicsWorld.h"

namespace propyard {

namespace {

// Detour's default filter rejects polygons that have no flags, so a polygon must carry this bit to
// be found or crossed.
constexpr unsigned short kWalkFlag = 1;

// Forwards Recast's errors to the engine log as warnings and drops its progress and warning
// messages.
struct Ctx : rcContext {
    Log& log;
    explicit Ctx(Log& l) : rcContext(true), log(l) {}
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        // A negative length would become an enormous size_t, hence the lower limit of 0.
        if (category == RC_LOG_ERROR) log.Warning("nav mesh: " + std::string(msg, size_t(std::max(0, len))));
    }
};

// Ties each Recast object to its own free function, so every early return in Bake releases what
// was built so far. The function is a template argument, so the pointer carries no extra data.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Heightfield = std::unique_ptr<rcHeightfield, Deleter<rcHeightfield, rcFreeHeightField>>;
using CompactHeightfield = std::unique_ptr<rcCompactHeightfield, Deleter<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using ContourSet = std::unique_ptr<rcContourSet, Deleter<rcContourSet, rcFreeContourSet>>;
using PolyMesh = std::unique_ptr<rcPolyMesh, Deleter<rcPolyMesh, rcFreePolyMesh>>;
using PolyMeshDetail = std::unique_ptr<rcPolyMeshDetail, Deleter<rcPolyMeshDetail, rcFreePolyMeshDetail>>;

} // namespace

// Owns the Detour objects and moves the agents through them. The mesh is built lazily: Invalidate
// marks it stale, and the next EnsureMesh bakes it again. An agent's m_index is its slot in the
// current crowd, or -1 while it has none, so it must be reset whenever that crowd goes away.
struct NavMesh::Impl {
    NavMesh& self;
    Engine& engine;
    NavMeshBuildSettings settings;
    dtNavMesh* nav = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;
    dtQueryFilter filter;
    int polygons = 0;
    // Starts true so that the first use bakes.
    bool stale = true;
    bool triedEmpty = false; // a bake found nothing: do not retry every frame
    // Not owned; AddAgent and RemoveAgent keep the list in step with the agents that exist.
    std::vector<NavMeshAgent*> agents;
    std::vector<NavMeshAgent*> walk; // Update's copy of agents

    Impl(NavMesh& s, Engine& e) : self(s), engine(e) { ReadSettings(e.project()); }
    // Agents still listed would keep a pointer to a NavMesh that is gone, so they are detached
    // before the Detour objects are freed.
    ~Impl() {
        for (NavMeshAgent* a : agents) {
            a->m_nav = nullptr;
            a->m_index = -1;
            a->m_registered = false;
        }
        Free();
    }

    // The crowd and the query both refer to the mesh, so they are freed before it. Clearing the
    // pointers makes a second call harmless, and resetting the indices makes Update place the
    // agents in the next crowd. The stale and triedEmpty flags are left to the callers.
    void Free() {
        if (crowd) dtFreeCrowd(crowd);
        if (query) dtFreeNavMeshQuery(query);
        if (nav) dtFreeNavMesh(nav);
        crowd = nullptr;
        query = nullptr;
        nav = nullptr;
        polygons = 0;
        for (NavMeshAgent* a : agents) a->m_index = -1;
    }

    // A missing section keeps the defaults without a message. A bad member is logged and keeps its
    // default, while the remaining members still apply.
    void ReadSettings(const DataValue& project) {
        const DataValue* n = project.Find("navigation");
        if (!n) return;
        const std::string file = engine.assets().FilePath("project", "json");
        if (!n->isObject()) {
            engine.log().Error(file + ": navigation: expected an object");
            return;
        }
        for (auto& [key, v] : n->AsObject()) {
            // Both limits are accepted, and out is written only when the value passes.
            auto number = [&](float& out, float lo, float hi) {
                if (!v.isNumber() || v.AsNumber() < lo || v.AsNumber() > hi)
                    engine.log().Error(file + ": navigation." + key + ": expected a number " + std::to_string(lo) + " .. " +
                                       std::to_string(hi));
                else out = float(v.AsNumber());
            };
            if (key == "agentRadius") number(settings.agentRadius, 0.01f, 50);
            else if (key == "agentHeight") number(settings.agentHeight, 0.01f, 100);
            else if (key == "maxClimb") number(settings.maxClimb, 0, 50);
            else if (key == "maxSlope") number(settings.maxSlope, 0, 90);
            else if (key == "cellSize") number(settings.cellSize, 0.01f, 10);
            else if (key == "cellHeight") number(settings.cellHeight, 0.01f, 10);
            else if (key == "maxAgents") {
                // The isInteger test makes 10.5 an error instead of letting the cast cut it to 10.
                if (!v.isInteger() || v.AsNumber() < 1 || v.AsNumber() > 4096)
                    engine.log().Error(file + ": navigation.maxAgents: expected a whole number 1..4096");
                else settings.maxAgents = int(v.AsNumber());
            } else if (key == "layers") {
                // Reads into a local mask, so a failed read leaves settings.layers alone and
                // ctx.error holds the message to log.
                ReadContext ctx{engine, file, {}, "navigation.layers", {}, nullptr};
                LayerMask m;
                if (Codec<LayerMask>::Read(v, m, ctx)) settings.layers = m.value;
                else engine.log().Error(ctx.error);
            } else {
                engine.log().Error(file + ": navigation." + key + ": unknown member");
            }
        }
    }

    // The scene's walkable static geometry as one triangle soup.
    void Gather(std::vector<float>& verts, std::vector<int>& tris) {
        std::vector<Vector3> v;
        std::vector<uint32_t> idx;
        for (Collider* c : engine.scene().FindObjectsOfType<Collider>()) {
            // Triggers do not block or carry anything, and character controllers move, so neither
            // belongs in a static mesh.
            if (c->isTrigger() || c->kind() == ColliderKind::Character) continue;
            // Each layer is one bit of the mask: layer 3 is tested against 1 << 3 = 8.
            if (!(settings.layers & (1u << c->object().layer()))) continue;
            // Whatever an agent or a rigidbody moves is skipped too, or the mesh would keep its
            // shape at the place where it stood during the bake.
            if (c->GetComponent<NavMeshAgent>() || c->attachedRigidbody()) continue;
            // Both arrays grow across all colliders, so appended indices must count from the start
            // of v, not from the collider's own first vertex.
            c->AppendWorldTriangles(v, idx);
        }
        // Recast takes vertices as flat runs of three floats and indices as int, hence the two
        // conversions.
        verts.reserve(v.size() * 3);
        for (const Vector3& p : v) {
            verts.push_back(p.x);
            verts.push_back(p.y);
            verts.push_back(p.z);
        }
        tris.assign(idx.begin(), idx.end());
    }

    // Turns triangles into voxels, voxels into regions, contours and polygons, and those into one
    // Detour tile with a query and a crowd. The old mesh is dropped first, so a failed bake leaves
    // none at all. All the work happens inside this call, and agents are put back by later calls
    // such as Update.
    bool Bake() {
        auto started = std::chrono::steady_clock::now();
        Free();
        // Cleared before any work, so a bake that fails is not repeated until something calls
        // Invalidate or asks for a bake directly.
        stale = false;
        std::vector<float> verts;
        std::vector<int> tris;
        Gather(verts, tris);
        const int nv = int(verts.size() / 3), nt = int(tris.size() / 3);
        if (nt == 0) {
            if (!triedEmpty) engine.log().Warning("nav mesh: the scene has no walkable static geometry");
            triedEmpty = true;
            return false;
        }
        const NavMeshBuildSettings& s = settings;
        // Sizes of 0 or less are derived from the agent: a radius of 0.6 gives cells 0.2 wide and
        // 0.1 high.
        float cs = s.cellSize > 0 ? s.cellSize : s.agentRadius / 3.0f;
        float ch = s.cellHeight > 0 ? s.cellHeight : cs / 2.0f;
        float bmin[3], bmax[3];
        rcCalcBounds(verts.data(), nv, bmin, bmax);
        // The bounds end at the highest vertex, so this leaves room for an agent standing on top
        // of it.
        bmax[1] += s.agentHeight;
        int w = 0, h = 0;
        rcCalcGridSize(bmin, bmax, cs, &w, &h);
        // Very large levels get coarser cells rather than running out of memory.
        constexpr double kMaxCells = 4.0e6;
        // The product is taken in double because it could overflow an int. Cell count falls with
        // the square of the size, hence the root: 8000 x 8000 is 16 times the limit, so cs grows
        // by 4 and the grid becomes about 2000 x 2000. The cell height ch keeps its earlier value.
        if (double(w) * double(h) > kMaxCells) {
            cs *= float(std::sqrt(double(w) * double(h) / kMaxCells));
            rcCalcGridSize(bmin, bmax, cs, &w, &h);
        }
        // Sizes in metres become whole cells, rounded to the strict side: height and radius up,
        // climb down. With ch = 0.25, a height of 1.8 needs 8 cells and a climb of 0.4 allows 1.
        // This must follow the coarsening above, because the radius is divided by the final cs.
        const int walkableHeight = int(std::ceil(s.agentHeight / ch));
        const int walkableClimb = int(std::floor(s.maxClimb / ch));
        const int walkableRadius = int(std::ceil(s.agentRadius / cs));
        Ctx ctx(engine.log());
        Heightfield hf(rcAllocHeightfield());
        if (!hf || !rcCreateHeightfield(&ctx, *hf, w, h, bmin, bmax, cs, ch)) return Failed("cannot allocate the height field");
        // Zero means not walkable, and the next call marks only triangles within the slope limit.
        // Steeper ones are still rasterised, so they act as obstacles.
        std::vector<unsigned char> areas(size_t(nt), 0);
        rcMarkWalkableTriangles(&ctx, s.maxSlope, verts.data(), nv, tris.data(), nt, areas.data());
        if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *hf, walkableClimb))
            return Failed("cannot rasterise the geometry");
        // The first filter can make spans walkable, and the next two take that away at ledges and
        // under low ceilings, so they have to run after it.
        rcFilterLowHangingWalkableObstacles(&ctx, walkableClimb, *hf);
        rcFilterLedgeSpans(&ctx, walkableHeight, walkableClimb, *hf);
        rcFilterWalkableLowHeightSpans(&ctx, walkableHeight, *hf);
        CompactHeightfield chf(rcAllocCompactHeightfield());
        if (!chf || !rcBuildCompactHeightfield(&ctx, walkableHeight, walkableClimb, *hf, *chf))
            return Failed("cannot build the compact height field");
        // The compact field now holds what the later steps need, so the larger one is released
        // early to lower peak memory.
        hf.reset();
        // Pulls the walkable area in by the agent's radius, so that a path planned for a point
        // keeps the whole body off the walls.
        if (!rcErodeWalkableArea(&ctx, walkableRadius, *chf)) return Failed("cannot erode the walkable area");
        // rcBuildRegions works from this distance field, so it has to be built first.
        if (!rcBuildDistanceField(&ctx, *chf)) return Failed("cannot build the distance field");
        // The border is 0 because there is a single tile. Areas are in cells: isolated regions
        // under 64 are dropped, and those under 400 are merged into neighbours where possible.
        if (!rcBuildRegions(&ctx, *chf, 0, 8 * 8, 20 * 20)) return Failed("cannot build regions");
        ContourSet cset(rcAllocContourSet());
        // The longest edge is 12 m expressed in cells, so cs = 0.25 gives 48.
        if (!cset || !rcBuildContours(&ctx, *chf, 1.3f, int(12.0f / cs), *cset)) return Failed("cannot build contours");
        PolyMesh pmesh(rcAllocPolyMesh());
        if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, DT_VERTS_PER_POLYGON, *pmesh)) return Failed("cannot build polygons");
        PolyMeshDetail dmesh(rcAllocPolyMeshDetail());
        if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cs * 6.0f, ch, *dmesh))
            return Failed("cannot build the detail mesh");
        // Geometry exists, but slope, headroom and erosion left nothing to stand on. No Detour
        // object has been created yet, so there is nothing to free.
        if (pmesh->npolys == 0) {
            if (!triedEmpty) engine.log().Warning("nav mesh: nothing in the scene is walkable for the agent size");
            triedEmpty = true;
            return false;
        }
        // Without a flag the query filter would refuse every polygon and no path could be found.
        for (int i = 0; i < pmesh->npolys; ++i)
            pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

        dtNavMeshCreateParams p;
        // Whatever is not set below stays zero, which means no off-mesh links and tile position 0,
        // 0.
        std::memset(&p, 0, sizeof p);
        p.verts = pmesh->verts;
        p.vertCount = pmesh->nverts;
        p.polys = pmesh->polys;
        p.polyAreas = pmesh->areas;
        p.polyFlags = pmesh->flags;
        p.polyCount = pmesh->npolys;
        p.nvp = pmesh->nvp;
        p.detailMeshes = dmesh->meshes;
        p.detailVerts = dmesh->verts;
        p.detailVertsCount = dmesh->nverts;
        p.detailTris = dmesh->tris;
        p.detailTriCount = dmesh->ntris;
        // These three are in metres, unlike the cell counts given to Recast. The vertices are
        // still in cells, and cs, ch and bmin let Detour convert them.
        p.walkableHeight = s.agentHeight;
        p.walkableRadius = s.agentRadius;
        p.walkableClimb = s.maxClimb;
        rcVcopy(p.bmin, pmesh->bmin);
        rcVcopy(p.bmax, pmesh->bmax);
        p.cs = cs;
        p.ch = ch;
        p.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        // Detour stores vertex indices in 16 bits, which limits how much one tile can hold.
        if (!dtCreateNavMeshData(&p, &data, &size)) return Failed("the mesh is too large for one tile");
        nav = dtAllocNavMesh();
        // DT_TILE_FREE_DATA hands the buffer to the mesh once init succeeds. Until then it belongs
        // to this function, so the failure branch frees it.
        if (!nav || dtStatusFailed(nav->init(data, size, DT_TILE_FREE_DATA))) {
            dtFree(data);
            return Failed("cannot create the Detour mesh");
        }
        query = dtAllocNavMeshQuery();
        crowd = dtAllocCrowd();
        // The query gets a pool of 4096 search nodes. The crowd's largest agent radius is twice
        // the baked one and at least 2 m, leaving room for agents bigger than the bake size.
        if (!query || dtStatusFailed(query->init(nav, 4096)) || !crowd ||
            !crowd->init(s.maxAgents, std::max(s.agentRadius, 1.0f) * 2, nav))
            return Failed("cannot create the path finder");
        polygons = pmesh->npolys;
        triedEmpty = false;
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        engine.log().Info("nav mesh: " + std::to_string(polygons) + " polygons baked in " + std::to_string(int(ms)) + " ms");
        return true;
    }

    // Shared exit for bake steps that fail: it discards partly built Detour objects and sets
    // triedEmpty so that EnsureMesh does not repeat the failure every frame. It returns false so
    // that Bake can return its result directly.
    bool Failed(const std::string& why) {
        engine.log().Warning("nav mesh: " + why);
        Free();
        triedEmpty = true;
        return false;
    }

    // The crowd is set up last and a failed bake frees it, so a crowd that exists means the mesh
    // and the query do too.
    bool EnsureMesh() {
        if (stale && !triedEmpty) Bake();
        return crowd != nullptr;
    }

    // The extents are half sizes of the search box. Detour reports success even when the box holds
    // no polygon, so ref must be checked as well as the status. A ref is valid only for the mesh
    // it came from.
    bool Nearest(const Vector3& p, const float* extents, dtPolyRef& ref, float* out) {
        if (!query) return false;
        float pt[3] = {p.x, p.y, p.z};
        ref = 0;
        if (dtStatusFailed(query->findNearestPoly(pt, extents, &filter, &ref, out)) || !ref) return false;
        return true;
    }

    // Built anew from the agent's public fields, with negative or tiny values raised to usable
    // ones. A stopped agent gets a top speed of 0 and keeps its target, so it can carry on later.
    // The ranges follow the radius: 0.5 gives 6 m for neighbours and 15 m for path shortcuts.
    dtCrowdAgentParams Params(const NavMeshAgent& a) const {
        dtCrowdAgentParams p;
        std::memset(&p, 0, sizeof p);
        p.radius = std::max(0.01f, a.radius);
        p.height = std::max(0.01f, a.height);
        p.maxAcceleration = std::max(0.0f, a.acceleration);
        p.maxSpeed = a.m_stopped ? 0.0f : std::max(0.0f, a.speed);
        p.collisionQueryRange = p.radius * 12.0f;
        p.pathOptimizationRange = p.radius * 30.0f;
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                        DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        p.obstacleAvoidanceType = 3;
        p.separationWeight = 2.0f;
        return p;
    }

    // Takes a transform position and removes baseOffset to reach the ground. The search box grows
    // with the agent: radius 0.5 and height 2 search 3 m sideways and 4 m up and down. Callers
    // must record m_placed afterwards, or Update would compare against an old position.
    bool Place(NavMeshAgent& a, Vector3 at) {
        if (!crowd) return false;
        const float ext[3] = {a.radius * 4 + 1, a.height + 2, a.radius * 4 + 1};
        dtPolyRef ref;
        float p[3];
        if (!Nearest(at - Vector3(0, a.baseOffset, 0), ext, ref, p)) return false;
        dtCrowdAgentParams params = Params(a);
        a.m_index = crowd->addAgent(p, &params);
        if (a.m_index < 0) {
            // Update tries again every frame while the crowd is full, so m_warned limits this to
            // one message per agent.
            if (!a.m_warned) engine.log().Warning("NavMeshAgent: the crowd is full (navigation.maxAgents)", &a);
            a.m_warned = true;
            return false;
        }
        // A new crowd slot has no target, so an agent that was already on its way asks for its
        // destination again.
        if (a.m_hasPath) RequestTarget(a);
        return true;
    }

    // Leaves m_hasPath and m_destination alone, which lets a later Place resume the journey.
    void Unplace(NavMeshAgent& a) {
        if (crowd && a.m_index >= 0) crowd->removeAgent(a.m_index);
        a.m_index = -1;
    }

    // Needs an agent that has a crowd slot. The destination is replaced by the nearest point on
    // the mesh, so the remaining distance is measured to a place that can be stood on. If nothing
    // lies within 2 m sideways or 4 m vertically, the agent is left unchanged.
    bool RequestTarget(NavMeshAgent& a) {
        const float ext[3] = {2, 4, 2};
        dtPolyRef ref;
        float p[3];
        if (!Nearest(a.m_destination, ext, ref, p)) return false;
        a.m_destination = {p[0], p[1], p[2]};
        a.m_arrived = false;
        return crowd->requestMoveTarget(a.m_index, ref, p);
    }

    // Works in two passes around the crowd step: the first passes on new agents, outside moves and
    // changed settings, and the second copies the results to the transforms.
    void Update(float dt) {
        // The order of the tests matters: without agents, no bake is triggered.
        if (agents.empty() || !EnsureMesh()) return;
        // Agents may come and go while they are moved: walk a copy (kept, so no frame allocates).
        walk.assign(agents.begin(), agents.end());
        for (NavMeshAgent* a : walk) {
            if (!a->IsAlive() || !a->isActiveAndEnabled()) continue;
            Transform& t = a->transform();
            // True for new agents and for all agents after a rebake. One that finds no polygon
            // nearby is tried again next frame.
            if (a->m_index < 0) {
                if (!Place(*a, t.position())) continue;
                a->m_placed = t.position();
            } else if (t.version() != a->m_version && (t.position() - a->m_placed).sqrMagnitude() > 1e-8f) {
                // Moved by hand (turning it does not count): warp there.
                Unplace(*a);
                if (!Place(*a, t.position())) continue;
                a->m_placed = t.position();
            }
            dtCrowdAgentParams p = Params(*a);
            const dtCrowdAgentParams& cur = crowd->getAgent(a->m_index)->params;
            // Compares with the crowd's own copy so that only real changes are sent. The other
            // parameters are constant or follow from the radius; a new one that depends on the
            // agent must be added to this test.
            if (p.radius != cur.radius || p.height != cur.height || p.maxAcceleration != cur.maxAcceleration ||
                p.maxSpeed != cur.maxSpeed)
                crowd->updateAgentParameters(a->m_index, &p);
        }
        // With no time passed the crowd stands still, but the second pass still runs.
        if (dt > 0) crowd->update(dt, nullptr);
        // Copied again because the list may have changed during the first pass.
        walk.assign(agents.begin(), agents.end());
        for (NavMeshAgent* a : walk) {
            if (a->m_index < 0 || !a->IsAlive() || !a->isActiveAndEnabled()) continue;
            const dtCrowdAgent* ag = crowd->getAgent(a->m_index);
            Vector3 pos{ag->npos[0], ag->npos[1], ag->npos[2]};
            a->m_velocity = {ag->vel[0], ag->vel[1], ag->vel[2]};
            Transform& t = a->transform();
            // Adds back the offset that Place took away.
            if (a->updatePosition) t.SetPosition(pos + Vector3(0, a->baseOffset, 0));
            // Dropping the vertical part keeps the agent upright on slopes. The limit below is a
            // squared speed, so under 0.1 m/s the agent keeps its heading instead of following
            // noise.
            Vector3 flat(a->m_velocity.x, 0, a->m_velocity.z);
            if (a->updateRotation && flat.sqrMagnitude() > 0.01f && dt > 0)
                t.SetRotation(Quaternion::RotateTowards(t.rotation(), Quaternion::LookRotation(flat), a->angularSpeed * dt));
            // Recorded after the writes above, so that the next frame does not take this movement
            // for one made by hand.
            a->m_version = t.version();
            a->m_placed = t.position();
            // What is left of the path: along the corners, then straight to the destination.
            float left = 0;
            Vector3 from = pos;
            for (int i = 0; i < ag->ncorners; ++i) {
                Vector3 c{ag->cornerVerts[i * 3], ag->cornerVerts[i * 3 + 1], ag->cornerVerts[i * 3 + 2]};
                left += Vector3::Distance(from, c);
                from = c;
            }
            // The crowd knows only the next few corners. If the last one is flagged as the end,
            // the sum is complete: legs of 3 m and 4 m give 7. Otherwise the straight line to the
            // destination is added, which can be shorter than the real way round.
            if (ag->ncorners == 0 || !(ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END))
                left += Vector3::Distance(from, a->m_destination);
            a->m_remaining = a->m_hasPath ? left : 0;
            // The floor of 1 cm lets an agent with a stopping distance of 0 finish despite
            // rounding. m_arrived makes the reset happen once per request, since RequestTarget
            // clears it.
            if (a->m_hasPath && !a->m_arrived && left <= std::max(a->stoppingDistance, 0.01f)) {
                crowd->resetMoveTarget(a->m_index);
                a->m_arrived = true;
            }
        }
    }
};

// ---------------------------------------------------------------- NavMesh

NavMesh::NavMesh(Engine& engine) : m_engine(engine), m_impl(std::make_unique<Impl>(*this, engine)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
NavMesh::~NavMesh() = default;

const NavMeshBuildSettings& NavMesh::settings() const { return m_impl->settings; }
// The values are taken as given, without the range checks used for the project file. The present
// mesh stays in use until the next call that needs one.
void NavMesh::SetSettings(const NavMeshBuildSettings& s) {
    m_impl->settings = s;
    Invalidate();
}

// Bakes at once even if the mesh is not stale, and clears triedEmpty so that an earlier failure
// does not silence the warnings.
bool NavMesh::Bake() {
    m_impl->triedEmpty = false;
    bool ok = m_impl->Bake();
    return ok;
}

// Also true for a stale mesh that has not been rebuilt yet.
bool NavMesh::isBaked() const { return m_impl->nav != nullptr; }
int NavMesh::polygonCount() const { return m_impl->polygons; }

// Does no baking itself, so several changes in a row cost a single bake at the next use.
void NavMesh::Invalidate() {
    m_impl->stale = true;
    m_impl->triedEmpty = false;
}

bool NavMesh::SamplePosition(Vector3 point, float maxDistance, Vector3& result) {
    // Written as a negated comparison so that NaN is refused along with negative distances.
    if (!m_impl->EnsureMesh() || !(maxDistance >= 0)) return false;
    const float ext[3] = {maxDistance, maxDistance, maxDistance};
    dtPolyRef ref;
    float p[3];
    if (!m_impl->Nearest(point, ext, ref, p)) return false;
    Vector3 r{p[0], p[1], p[2]};
    // The search covers a box whose corners lie farther out than maxDistance: for 2 m they are
    // about 3.46 m away. This check cuts it down to a sphere, and result is left untouched on
    // failure.
    if (Vector3::Distance(r, point) > maxDistance) return false;
    result = r;
    return true;
}

// The list is emptied first, so a failed call never leaves an older path in it. A path that stops
// short of the goal still returns true; compare the last corner with the goal to find out.
bool NavMesh::CalculatePath(Vector3 from, Vector3 to, std::vector<Vector3>& corners) {
    corners.clear();
    Impl& n = *m_impl;
    if (!n.EnsureMesh()) return false;
    const float ext[3] = {2, 4, 2};
    dtPolyRef a, b;
    float pa[3], pb[3];
    if (!n.Nearest(from, ext, a, pa) || !n.Nearest(to, ext, b, pb)) return false;
    // Limits both the polygons crossed and the corners returned, and lets the buffers live on the
    // stack.
    constexpr int kMax = 256;
    dtPolyRef path[kMax];
    int count = 0;
    if (dtStatusFailed(n.query->findPath(a, b, pa, pb, &n.filter, path, &count, kMax)) || count == 0) return false;
    float end[3] = {pb[0], pb[1], pb[2]};
    // When the goal cannot be reached, Detour's path ends at the polygon that came closest, so the
    // end point is moved onto that polygon.
    if (path[count - 1] != b) n.query->closestPointOnPoly(path[count - 1], pb, end, nullptr);
    float straight[kMax * 3];
    int ns = 0;
    // Pulls the chain of polygons tight into corner points, starting at the snapped start
    // position.
    if (dtStatusFailed(n.query->findStraightPath(pa, end, path, count, straight, nullptr, nullptr, &ns, kMax))) return false;
    for (int i = 0; i < ns; ++i) corners.push_back({straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]});
    return !corners.empty();
}

void NavMesh::AfterFrameCalls() { m_impl->Update(m_engine.time().deltaTime()); }

// Frees the mesh straight away, since the geometry it describes is going, and marks it for a new
// bake.
void NavMesh::SceneUnloading() {
    m_impl->Free();
    Invalidate();
}

// Baking during the load spares the first frame the delay. A scene without agents waits until
// something asks for the mesh.
void NavMesh::SceneLoaded() {
    Invalidate();
    if (m_engine.scene().FindObjectOfType<NavMeshAgent>()) Bake();
}

// May be called repeatedly; later calls return the existing module. Physics is installed first
// because the bake reads its colliders.
NavMesh& InstallNavigation(Engine& engine) {
    if (NavMesh* n = engine.module<NavMesh>()) return *n;
    InstallPhysics(engine);
    RegisterNavigationTypes(engine.types());
    return engine.AddModule(std::make_unique<NavMesh>(engine));
}

// The module exists after this fallback, so the error is logged once rather than on every call.
NavMesh& Navigation(Engine& engine) {
    if (NavMesh* n = engine.module<NavMesh>()) return *n;
    engine.log().Error("navigation was used before InstallNavigation; installing it now");
    return InstallNavigation(engine);
}

NavMesh& Navigation(Component& c) { return Navigation(c.engine()); }

void RegisterNavigationTypes(TypeRegistry& r) {
    // Makes a second registration in the same registry do nothing.
    if (r.Find("NavMeshAgent")) return;
    ComponentType<NavMeshAgent>(r, "NavMeshAgent")
        .Field("speed", &NavMeshAgent::speed)
        .Field("angularSpeed", &NavMeshAgent::angularSpeed)
        .Field("acceleration", &NavMeshAgent::acceleration)
        .Field("stoppingDistance", &NavMeshAgent::stoppingDistance)
        .Field("radius", &NavMeshAgent::radius)
        .Field("height", &NavMeshAgent::height)
        .Field("baseOffset", &NavMeshAgent::baseOffset)
        .Field("updatePosition", &NavMeshAgent::updatePosition)
        .Field("updateRotation", &NavMeshAgent::updateRotation)
        .Operation("ResetPath", &NavMeshAgent::ResetPath);
}

// ---------------------------------------------------------------- agents

void NavMesh::AddAgent(NavMeshAgent& a) {
    // Adding an agent twice has no effect. It gets its crowd slot later, in Update or when a
    // destination is set.
    if (std::find(m_impl->agents.begin(), m_impl->agents.end(), &a) == m_impl->agents.end()) m_impl->agents.push_back(&a);
}

void NavMesh::RemoveAgent(NavMeshAgent& a) {
    // Gives back the crowd slot while the index is still known, then drops the pointer.
    m_impl->Unplace(a);
    std::erase(m_impl->agents, &a);
}

bool NavMesh::AgentSetDestination(NavMeshAgent& a, Vector3 target) {
    Impl& n = *m_impl;
    // Placing the agent here lets a destination be set before its first Update. Version and
    // position are noted so that Update does not see a move by hand.
    if (a.m_index < 0) {
        if (!n.EnsureMesh() || !n.Place(a, a.transform().position())) return false;
        a.m_version = a.transform().version();
        a.m_placed = a.transform().position();
    }
    // Asked again for where it is already going (every frame, say): keep the path it has.
    if (a.m_hasPath && (target - a.m_target).sqrMagnitude() < 1e-4f) return true;
    // Keeps the point as it was asked for, because m_destination is snapped to the mesh and would
    // not match a repeated request. The test above allows 1 cm of difference.
    a.m_target = target;
    Vector3 old = a.m_destination;
    // RequestTarget reads the goal from this field, so it is set beforehand and put back if no
    // polygon is near.
    a.m_destination = target;
    if (!n.RequestTarget(a)) {
        a.m_destination = old;
        return false;
    }
    return true;
}

void NavMesh::AgentResetPath(NavMeshAgent& a) {
    // Clears only the crowd's target; the agent's own path fields are not touched here.
    if (a.m_index >= 0 && m_impl->crowd) m_impl->crowd->resetMoveTarget(a.m_index);
}

// The position is a point on the ground, so baseOffset is added to cancel the subtraction in
// Place. If no polygon is near, the transform stays where it was and the agent has no slot until a
// later placement succeeds.
bool NavMesh::AgentWarp(NavMeshAgent& a, Vector3 position) {
    Impl& n = *m_impl;
    if (!n.EnsureMesh()) return false;
    n.Unplace(a);
    if (!n.Place(a, position + Vector3(0, a.baseOffset, 0))) return false;
    const dtCrowdAgent* ag = n.crowd->getAgent(a.m_index);
    // Uses the position the crowd settled on, which lies on the mesh, rather than the one
    // requested.
    a.transform().SetPosition(Vector3(ag->npos[0], ag->npos[1], ag->npos[2]) + Vector3(0, a.baseOffset, 0));
    a.m_version = a.transform().version();
    a.m_placed = a.transform().position();
    return true;
}

} // namespace propyard

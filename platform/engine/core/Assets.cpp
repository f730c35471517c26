/*
 * Turns an asset path into a shared object and keeps it in a cache keyed by kind and path. Load is
 * the centre: it answers from the cache, else checks the path, picks the template reader, a
 * registered loader or the data-asset reader, and caches only a success, so a failed path is tried
 * again on the next call. Both built-in readers parse a JSON file below the root and report
 * failure through an error string. A loader receives the Assets object and may call Load for other
 * assets; the set of paths in progress stops it from looping.
 */
#include "platform/engine/core/Assets.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/core/SceneFile.h"

#include <sys/stat.h>

namespace propyard {

std::string Asset::name() const {
    auto s = m_path.rfind('/');
    return s == std::string::npos ? m_path : m_path.substr(s + 1);
}

Template::Template(Engine& engine) : m_scene(std::make_unique<Scene>(engine, false)) {}
// Defined here because destroying the scene pointer needs the full Scene type, which the header
// only declares.
Template::~Template() = default;

Assets::Assets(Engine& engine, std::string root) : m_engine(engine), m_root(std::move(root)) {}
Assets::~Assets() {
    // Templates' prototype scenes go before the engine's modules.
    m_cache.clear();
}

// Root "data", path "materials/Grid" and extension "json" give "data/materials/Grid.json". An
// empty root leaves the path relative to the working directory.
std::string Assets::FilePath(std::string_view path, std::string_view extension) const {
    std::string f = m_root;
    if (!f.empty() && f.back() != '/') f += '/';
    f += path;
    if (!extension.empty()) {
        f += '.';
        f += extension;
    }
    return f;
}

bool Assets::FileExists(std::string_view path, std::string_view extension) const {
    struct stat st {};
    return ::stat(FilePath(path, extension).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Assets::RegisterLoader(std::type_index kind, Loader loader) { m_loaders[kind] = std::move(loader); }

void Assets::Add(std::type_index kind, std::string path, std::shared_ptr<Asset> asset) {
    // The path is copied here first because the next line moves it into the key. An entry already
    // under that kind and path is replaced; holders of the old asset keep it.
    asset->m_path = path;
    m_cache[Key{kind, std::move(path)}] = std::move(asset);
}

std::shared_ptr<Asset> Assets::Load(std::type_index kind, std::string_view pathView, std::string* errorOut, bool dataAsset) {
    std::string path(pathView);
    Key key{kind, path};
    // The cache is asked before the path is checked, so an asset put in with Add is found whatever
    // its path looks like.
    if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    std::string error;
    std::shared_ptr<Asset> a;
    if (path.empty() || path.find("..") != std::string::npos || path.front() == '/') {
        error = "bad asset path '" + path + "'";
    } else if (m_inProgress.count(path)) {
        // The set holds paths without their kind, so a nested request for the same path as another
        // kind is refused too, unless that one is cached.
        error = "asset '" + path + "' refers to itself";
    } else {
        m_inProgress.insert(path);
        if (kind == typeid(Template)) a = LoadTemplate(path, error);
        else if (auto it = m_loaders.find(kind); it != m_loaders.end()) a = it->second(*this, path, error);
        else if (dataAsset) a = LoadDataAsset(kind, path, error);
        else error = "no loader for assets of this kind ('" + path + "')";
        m_inProgress.erase(path);
    }
    if (!a) {
        if (error.empty()) error = "cannot load asset '" + path + "'";
        if (errorOut) *errorOut = error;
        return nullptr;
    }
    // Set only after the loader returns, so path() is still empty while the asset is being built.
    a->m_path = path;
    m_cache[key] = a;
    return a;
}

namespace {
bool ReadDocument(const std::string& file, DataValue& doc, std::string& error) {
    std::string text;
    if (!ReadTextFile(file, text, error)) return false;
    std::string perr;
    doc = DataValue::Parse(text, perr);
    if (!perr.empty()) {
        error = file + ": " + perr;
        return false;
    }
    return true;
}
} // namespace

std::shared_ptr<Asset> Assets::LoadTemplate(const std::string& path, std::string& error) {
    std::string file = FilePath(path, "json");
    DataValue doc;
    if (!ReadDocument(file, doc, error)) return nullptr;
    auto t = std::make_shared<Template>(m_engine);
    std::vector<SceneObject*> roots;
    if (!LoadObjectTree(m_engine, t->prototypes(), doc, file, nullptr, roots, error)) return nullptr;
    if (roots.size() != 1) {
        error = file + ": a template holds exactly one root object, this one has " + std::to_string(roots.size());
        return nullptr;
    }
    t->SetRoot(*roots.front());
    return t;
}

std::shared_ptr<Asset> Assets::LoadDataAsset(std::type_index kind, const std::string& path, std::string& error) {
    std::string file = FilePath(path, "json");
    DataValue doc;
    if (!ReadDocument(file, doc, error)) return nullptr;
    ReadContext ctx{m_engine, file};
    const DataValue* type = doc.Find("type");
    if (!type || !type->isString()) {
        error = file + ": a data asset names its \"type\"";
        return nullptr;
    }
    const TypeInfo* info = m_engine.types().Find(type->AsString());
    const TypeInfo* wanted = m_engine.types().Find(kind);
    if (!info || info->kind != TypeKind::DataAsset || !info->makeAsset) {
        error = file + ": unknown data asset type '" + type->AsString() + "'";
        return nullptr;
    }
    // A derived type satisfies a request for its base. When the requested kind is not registered,
    // there is nothing to compare with and the check is skipped.
    if (wanted && !info->IsA(*wanted)) {
        error = file + ": '" + type->AsString() + "' is not a " + wanted->name;
        return nullptr;
    }
    // The object has the type the file names, while Load caches it under the kind asked for.
    // Fields the file leaves out keep what makeAsset gave them; one bad field discards the whole
    // asset.
    std::shared_ptr<Asset> a = info->makeAsset();
    void* obj = info->fromAsset(a.get());
    for (auto& [k, v] : doc.AsObject()) {
        if (k == "type") continue;
        ctx.field = info->name + "." + k;
        const FieldInfo* f = info->FindField(k);
        if (!f) {
            ctx.Fail("unknown field");
            error = ctx.error;
            return nullptr;
        }
        if (!f->read(obj, v, ctx)) {
            error = ctx.error;
            return nullptr;
        }
    }
    return a;
}

} // namespace propyard

#pragma once
// Assets: game data loaded by path from the data folder, shared and read-mostly. A path names a file
// below the data root without its extension ("resources/Effects/Trail", "materials/Grid"). Each asset
// kind has a loader (templates and data assets here, materials, sounds and animators in their modules);
// generated assets can be added under a path. The resource folder is "resources/".
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace propyard {

class Engine;
class Scene;
class SceneObject;

class Asset {
public:
    virtual ~Asset() = default;
    const std::string& path() const { return m_path; }
    // The last part of the path.
    std::string name() const;

private:
    friend class Assets;
    std::string m_path;
};

template <class T> using AssetRef = std::shared_ptr<T>;

// An object template: a stored object tree that scenes copy. Its objects live in a prototype scene and
// never receive callbacks.
class Template : public Asset {
public:
    explicit Template(Engine& engine);
    ~Template() override;
    Scene& prototypes() const { return *m_scene; }
    SceneObject& root() const { return *m_root; }
    void SetRoot(SceneObject& root) { m_root = &root; }

private:
    std::unique_ptr<Scene> m_scene;
    SceneObject* m_root = nullptr;
};

// Base of data assets: records with registered fields loaded from a JSON file {"type": "...", ...}.
class DataAsset : public Asset {};

class Assets {
public:
    using Loader = std::function<std::shared_ptr<Asset>(Assets& assets, const std::string& path, std::string& error)>;

    Assets(Engine& engine, std::string root);
    ~Assets();

    Engine& engine() const { return m_engine; }
    const std::string& root() const { return m_root; }
    void SetRoot(std::string root) { m_root = std::move(root); }
    // The file of an asset path with the given extension ("json", "wav").
    std::string FilePath(std::string_view path, std::string_view extension) const;
    bool FileExists(std::string_view path, std::string_view extension) const;

    // Cached by kind and path. On failure returns null and, when given, sets `error`.
    template <class T> std::shared_ptr<T> Load(std::string_view path, std::string* error = nullptr) {
        return std::dynamic_pointer_cast<T>(Load(typeid(T), path, error, IsDataAsset<T>()));
    }
    std::shared_ptr<Asset> Load(std::type_index kind, std::string_view path, std::string* error, bool dataAsset = false);
    // Loads from the resource folder: Resource<Template>("Spawnables/PlayerManager").
    template <class T> std::shared_ptr<T> Resource(std::string_view name, std::string* error = nullptr) {
        return Load<T>("resources/" + std::string(name), error);
    }

    void RegisterLoader(std::type_index kind, Loader loader);
    template <class T> void RegisterLoader(Loader loader) { RegisterLoader(typeid(T), std::move(loader)); }
    // A generated asset under a path (procedural meshes, synthesised sounds).
    void Add(std::type_index kind, std::string path, std::shared_ptr<Asset> asset);
    template <class T> void Add(std::string path, std::shared_ptr<T> asset) { Add(typeid(T), std::move(path), std::move(asset)); }

private:
    template <class T> static constexpr bool IsDataAsset() { return std::is_base_of_v<DataAsset, T>; }
    std::shared_ptr<Asset> LoadTemplate(const std::string& path, std::string& error);
    std::shared_ptr<Asset> LoadDataAsset(std::type_index kind, const std::string& path, std::string& error);

    Engine& m_engine;
    std::string m_root;
    std::unordered_map<std::type_index, Loader> m_loaders;
    struct Key {
        std::type_index kind;
        std::string path;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return k.kind.hash_code() ^ std::hash<std::string>()(k.path); }
    };
    std::unordered_map<Key, std::shared_ptr<Asset>, KeyHash> m_cache;
    std::unordered_set<std::string> m_inProgress;
};

} // namespace propyard

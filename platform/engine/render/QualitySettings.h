#pragma once
// Quality levels and the frame-wide settings the graphics options change: shadows, texture filtering,
// render scale, pixel lights per camera, multisample anti-aliasing and vertical sync. Owned by the
// renderer (Renderer::quality()).
//
// The levels come from data/project.json when it has a "quality" block, else Low, Medium, High:
//   "quality": {"default": 2, "levels": [{"name": "Low", "shadows": "HardOnly", "shadowResolution": 512,
//               "shadowDistance": 20, "textureFiltering": "Bilinear", "anisotropicFiltering": 1,
//               "renderScale": 0.75, "pixelLightCount": 2, "antiAliasing": 0}, ...]}
#include <string>
#include <vector>
#include "platform/engine/render/Texture.h"

namespace propyard {

class DataValue;
class Log;

enum class ShadowQuality { Disable, HardOnly, All };

struct QualityLevel {
    std::string name = "Level";
    ShadowQuality shadows = ShadowQuality::All;
    int shadowResolution = 2048;          // texels per side of the directional light's shadow map
    float shadowDistance = 60;            // metres from the camera that shadows reach
    FilterMode textureFiltering = FilterMode::Trilinear; // the best filter textures may use
    int anisotropicFiltering = 4;         // 1 = off
    float renderScale = 1;                // 3D scene resolution relative to the screen, 0.25..2
    int pixelLightCount = 4;              // point and spot lights per camera, 0..8
    int antiAliasing = 0;                 // samples applied with the level (expensive change)
};

class QualitySettings {
public:
    QualitySettings();

    const std::vector<QualityLevel>& levels() const { return m_levels; }
    std::vector<std::string> names() const;
    int GetQualityLevel() const { return m_level; }
    // An index outside the list is clamped to it, with a warning. The level's anti-aliasing is taken
    // over only with applyExpensiveChanges; otherwise the current sample count stays.
    void SetQualityLevel(int index, bool applyExpensiveChanges = true);
    const QualityLevel& current() const { return m_levels[size_t(m_level)]; }

    // Multisample count of the 3D scene: 0 (off), 2, 4 or 8. Other values round down to one of those
    // (1 reads as off); the backend uses at most what the device offers.
    int antiAliasing() const { return m_antiAliasing; }
    void SetAntiAliasing(int samples);
    // 0: no vertical sync; 1: one frame per display refresh; 2..4: one per that many refreshes.
    int vSyncCount() const { return m_vSyncCount; }
    void SetVSyncCount(int count);

    // Replaces the levels from project data; false with a reason (the defaults stay).
    bool Load(const DataValue& qualityBlock, std::string& error);
    void SetLog(Log* log) { m_log = log; }
    // Counts changes so backends notice them.
    uint32_t version() const { return m_version; }

    static std::vector<QualityLevel> DefaultLevels();

private:
    std::vector<QualityLevel> m_levels;
    int m_level = 0;
    int m_antiAliasing = 0;
    int m_vSyncCount = 1;
    uint32_t m_version = 1;
    Log* m_log = nullptr;
};

} // namespace propyard

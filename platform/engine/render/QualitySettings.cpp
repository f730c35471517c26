/*
 * Holds the quality levels, the chosen one, and the sample count and vertical sync that can be set
 * apart from it. Built-in levels are in place from construction, and Load can swap them for
 * project levels. Setters correct out-of-range values, and changes raise m_version, which a
 * backend can compare with the value it last saw.
 */
#include "platform/engine/render/QualitySettings.h"
#include "platform/engine/core/Data.h"
#include "platform/engine/core/Log.h"

namespace propyard {

// Each level starts from the QualityLevel defaults, so a setting left out here follows the struct:
// medium and high keep trilinear filtering, for example.
std::vector<QualityLevel> QualitySettings::DefaultLevels() {
    QualityLevel low;
    low.name = "Low";
    low.shadows = ShadowQuality::HardOnly;
    low.shadowResolution = 1024;
    low.shadowDistance = 15;
    low.textureFiltering = FilterMode::Bilinear;
    low.anisotropicFiltering = 1;
    low.renderScale = 0.75f;
    low.pixelLightCount = 2;
    QualityLevel medium;
    medium.name = "Medium";
    medium.shadows = ShadowQuality::All;
    medium.shadowResolution = 2048;
    medium.shadowDistance = 25;
    medium.anisotropicFiltering = 2;
    medium.pixelLightCount = 4;
    QualityLevel high;
    high.name = "High";
    high.shadowResolution = 2048;
    high.shadowDistance = 40;
    high.anisotropicFiltering = 8;
    high.pixelLightCount = 8;
    high.antiAliasing = 4;
    return {low, medium, high};
}

// m_levels is declared before m_level, so it is already filled when its size is read; swapping the
// declarations would break this. The start is the last level, High, with its 4 samples.
QualitySettings::QualitySettings() : m_levels(DefaultLevels()), m_level(int(m_levels.size()) - 1) {
    m_antiAliasing = current().antiAliasing;
}

std::vector<std::string> QualitySettings::names() const {
    std::vector<std::string> n;
    for (auto& l : m_levels) n.push_back(l.name);
    return n;
}

void QualitySettings::SetQualityLevel(int index, bool applyExpensiveChanges) {
    // Load refuses an empty list, so last is at least 0.
    int last = int(m_levels.size()) - 1;
    if (index < 0 || index > last) {
        if (m_log)
            m_log->Warning("QualitySettings: there is no quality level " + std::to_string(index) + "; using " +
                           std::to_string(index < 0 ? 0 : last));
        index = index < 0 ? 0 : last;
    }
    m_level = index;
    // This raises the version too, so one call may add 2; compare versions for difference, not for
    // a step of 1.
    if (applyExpensiveChanges) SetAntiAliasing(m_levels[size_t(index)].antiAliasing);
    ++m_version;
}

void QualitySettings::SetAntiAliasing(int samples) {
    // Rounds down to a supported count: 6 gives 4, 3 gives 2, and 1 or less gives 0.
    m_antiAliasing = samples >= 8 ? 8 : samples >= 4 ? 4 : samples >= 2 ? 2 : 0;
    ++m_version;
}

void QualitySettings::SetVSyncCount(int count) {
    m_vSyncCount = count < 0 ? 0 : count > 4 ? 4 : count;
    ++m_version;
}

namespace {
// Matches the exact spelling, case included; out is left alone on failure.
template <class E> bool ReadEnum(const DataValue& v, std::initializer_list<std::pair<const char*, E>> names, E& out) {
    if (!v.isString()) return false;
    for (auto& [n, e] : names)
        if (v.AsString() == n) { out = e; return true; }
    return false;
}
} // namespace

bool QualitySettings::Load(const DataValue& block, std::string& error) {
    const DataValue* list = block.Find("levels");
    if (!list || !list->isArray() || list->size() == 0) {
        error = "quality: 'levels' must be a non-empty list";
        return false;
    }
    std::vector<QualityLevel> levels;
    for (size_t i = 0; i < list->size(); ++i) {
        const DataValue& d = (*list)[i];
        std::string where = "quality: levels[" + std::to_string(i) + "]";
        if (!d.isObject()) { error = where + ": expected an object"; return false; }
        // Keys missing from the data keep the struct's defaults, not those of Low, Medium or High.
        QualityLevel l;
        for (auto& [k, v] : d.AsObject()) {
            // Limits are inclusive, and callers that store an int cut the fraction: 1024.9 becomes
            // 1024.
            auto number = [&](double lo, double hi, double& out) {
                if (!v.isNumber() || v.AsNumber() < lo || v.AsNumber() > hi) {
                    error = where + ", '" + k + "': expected a number " + std::to_string(int(lo)) + ".." + std::to_string(int(hi));
                    return false;
                }
                out = v.AsNumber();
                return true;
            };
            double n = 0;
            if (k == "name") {
                if (!v.isString()) { error = where + ", 'name': expected a string"; return false; }
                l.name = v.AsString();
            } else if (k == "shadows") {
                if (!ReadEnum<ShadowQuality>(v, {{"Disable", ShadowQuality::Disable}, {"HardOnly", ShadowQuality::HardOnly}, {"All", ShadowQuality::All}}, l.shadows)) {
                    error = where + ", 'shadows': one of Disable, HardOnly, All";
                    return false;
                }
            } else if (k == "textureFiltering") {
                if (!ReadEnum<FilterMode>(v, {{"Point", FilterMode::Point}, {"Bilinear", FilterMode::Bilinear}, {"Trilinear", FilterMode::Trilinear}}, l.textureFiltering)) {
                    error = where + ", 'textureFiltering': one of Point, Bilinear, Trilinear";
                    return false;
                }
            } else if (k == "shadowResolution") { if (!number(64, 8192, n)) return false; l.shadowResolution = int(n); }
            else if (k == "shadowDistance") { if (!number(0, 10000, n)) return false; l.shadowDistance = float(n); }
            else if (k == "anisotropicFiltering") { if (!number(1, 16, n)) return false; l.anisotropicFiltering = int(n); }
            else if (k == "renderScale") {
                // Checked separately because number() prints its limits as ints, which would show
                // 0.25 as 0.
                if (!v.isNumber() || v.AsNumber() < 0.25 || v.AsNumber() > 2) { error = where + ", 'renderScale': expected 0.25..2"; return false; }
                l.renderScale = float(v.AsNumber());
            } else if (k == "pixelLightCount") { if (!number(0, 8, n)) return false; l.pixelLightCount = int(n); }
            else if (k == "antiAliasing") { if (!number(0, 8, n)) return false; l.antiAliasing = int(n); }
            else { error = where + ": unknown key '" + k + "'"; return false; }
        }
        levels.push_back(l);
    }
    // Without 'default' the last level is used, as in the constructor.
    int def = int(levels.size()) - 1;
    if (const DataValue* d = block.Find("default")) {
        if (!d->isInteger() || d->AsNumber() < 0 || d->AsNumber() >= double(levels.size())) {
            error = "quality: 'default' must be the index of a level";
            return false;
        }
        def = int(d->AsNumber());
    }
    // Nothing above touches the members, so each earlier return leaves the old levels in use.
    m_levels = std::move(levels);
    m_level = def;
    // Brings the sample count in line with the new level and raises the version for the whole
    // load. A level's 5 is stored as written but applied as 4.
    SetAntiAliasing(m_levels[size_t(def)].antiAliasing);
    return true;
}

} // namespace propyard

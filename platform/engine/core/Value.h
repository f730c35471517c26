#pragma once
// A boxed argument of an operation called by name: from widget events bound in data, animation events
// and delayed calls.
#include <string>
#include <variant>
#include "platform/engine/core/Ref.h"

namespace propyard {

class SceneObject;

using Value = std::variant<std::monostate, bool, int, float, std::string, Ref<SceneObject>>;

enum class ValueKind { None, Bool, Int, Float, String, Object };
inline ValueKind KindOf(const Value& v) { return ValueKind(v.index()); }
const char* ValueKindName(ValueKind k);

} // namespace propyard

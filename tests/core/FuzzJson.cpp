// libFuzzer target on the engine's JSON reader (built and run by fuzz_json.sh). Besides not crashing,
// leaking or recursing without bound, it checks that a failed read says where and why, that what reads
// also reads under a lower nesting limit only when it nests no deeper, and that what reads survives
// being written and read again unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/engine/core/Data.h"

using namespace propyard;

namespace {
void Require(bool condition) {
    if (!condition) __builtin_trap();
}

int Depth(const DataValue& v) {
    int deepest = 0;
    if (v.isArray())
        for (auto& e : v.AsArray()) deepest = std::max(deepest, Depth(e));
    else if (v.isObject())
        for (auto& [k, e] : v.AsObject()) deepest = std::max(deepest, Depth(e));
    else
        return 0;
    return deepest + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    DataValue v = DataValue::Parse(text, error);
    if (!error.empty()) {
        Require(v.isNull());
        Require(error.rfind("line ", 0) == 0);
        return 0;
    }
    const int depth = Depth(v);
    Require(depth <= DataValue::kMaxDepth);

    std::string shallowError;
    DataValue shallow = DataValue::Parse(text, shallowError, 4);
    Require(shallowError.empty() == (depth <= 4));
    if (shallowError.empty()) Require(shallow == v);

    for (int indent : {-1, 2}) {
        const std::string written = v.ToJson(indent);
        std::string again;
        DataValue back = DataValue::Parse(written, again);
        Require(again.empty());
        Require(back == v);
    }
    return 0;
}

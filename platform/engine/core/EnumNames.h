#pragma once
// Names of an enumeration's members for data files and dumps; specialise next to the enum:
//   template <> struct propyard::EnumNames<TriggerType> {
//       static constexpr std::pair<const char*, TriggerType> values[] = {{"Auto", TriggerType::Auto}, ...};
//   };
#include <utility>

namespace propyard {
template <class E> struct EnumNames;
} // namespace propyard

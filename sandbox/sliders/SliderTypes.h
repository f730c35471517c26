#pragma once
namespace propyard {
class TypeRegistry;
// Registers the time-scale slider and button, the scale slider and the snapping-angle slider.
void RegisterSliderTypes(TypeRegistry& r);
} // namespace propyard

#pragma once
// The engine interface that game code includes: objects, components, math, time, log, input, data.
// Each module has its own umbrella, included where it is used (and linked with its library):
//   platform/engine/physics/Physics.h   platform/engine/render/Render.h   platform/engine/audio/Audio.h
//   platform/engine/anim/Animation.h    platform/engine/ui/Ui.h           platform/touch.h
//   platform/engine/nav/Navigation.h    platform/engine/prefs/Preferences.h
#include "platform/engine/math/Math.h"
#include "platform/engine/core/Ref.h"
#include "platform/engine/core/Component.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/core/Transform.h"
#include "platform/engine/core/Scene.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Event.h"
#include "platform/engine/core/Sequence.h"
#include "platform/engine/core/Assets.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/core/SceneFile.h"
#include "platform/engine/input/Input.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/EnumNames.h"

#pragma once
// The engine interface that game code includes: objects, components, math, time, log, input, data.
// Modules (physics, render, audio, ui, anim, nav) add their own headers under platform/engine/.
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
#include "platform/engine/audio/Audio.h"

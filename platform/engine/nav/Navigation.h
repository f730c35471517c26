#pragma once
// The navigation module's interface for game code: the nav mesh and its agents.
#include "platform/engine/nav/NavMesh.h"
#include "platform/engine/nav/NavMeshAgent.h"

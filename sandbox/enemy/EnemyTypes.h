#pragma once
namespace propyard {
class TypeRegistry;
// Registers the patrolling enemy.
void RegisterEnemyTypes(TypeRegistry& r);
} // namespace propyard

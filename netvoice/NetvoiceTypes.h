#pragma once
namespace propyard {
class TypeRegistry;
// Registers the client-server mode's components (voice chat, fire command, connection panel, player
// rig) with their fields, operations, commands and client calls.
void RegisterNetvoiceTypes(TypeRegistry& r);
} // namespace propyard

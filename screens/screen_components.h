#pragma once

namespace earwise {

class ComponentRegistry;

// Registers every screen controller that templates name.
void RegisterScreenComponents(ComponentRegistry& registry);

}  // namespace earwise

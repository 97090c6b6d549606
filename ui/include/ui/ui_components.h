#pragma once

namespace earwise {

class ComponentRegistry;

// Registers the presentation helpers that templates name.
void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace earwise

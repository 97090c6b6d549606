#pragma once
// Stands for the demo controller, reached through its own include path.

#pragma once
// Stands for a screen header that a lower layer must not reach.

#pragma once

// In a build with AddressSanitizer, keeps the OpenGL driver libraries loaded
// at the call in memory until the process ends; elsewhere it does nothing.
// The GL dispatch library unloads its vendor's driver as the process ends,
// before LeakSanitizer looks: what the driver still holds through its own
// globals (the shader compiler's tables) then reads as leaked, in every
// process that made a GL context. Call it once the application object has
// made its first context.
void keepGraphicsDriversLoaded();

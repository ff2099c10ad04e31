// The scale factor of a high-density screen, set up before the application object exists.
#pragma once

// Turns on Qt's high-DPI scaling, with the rounding of the factor that the X server's density
// calls for; called before the application object is made.
void enable_high_dpi_scaling();

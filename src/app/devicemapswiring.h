#pragma once

// Joins the sidebar's devices section to the device maps: a row's "Maps…" opens the Maps sheet
// of its volume, and the section's eject is refused while a map is copied to the volume.

namespace fq {

class ContentView;
class DevicesSection;
class DeviceMapsSheet;

void wireDeviceMaps(DevicesSection &section, ContentView &content);

} // namespace fq

#pragma once

// True when the desktop's notification area is a StatusNotifierItem host (KDE Plasma, GNOME with the
// AppIndicator extension, most panels on Wayland). Such hosts report every click on the icon as a
// single activation and never as a double click.
bool TrayHostTakesSingleClicks();

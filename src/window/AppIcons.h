#pragma once

#include <QIcon>
#include <QPixmap>

// The program's icons, drawn as SVG and rendered at the sizes asked for.

// The program icon (a light-blue cloud-shaped speech bubble on a silver rounded square): window,
// tray and About box.
QIcon ProgramIcon();
// The 16-pixel status pane icon: a glossy green ball when online, a grey ball when offline.
QPixmap StatusBall(bool online);

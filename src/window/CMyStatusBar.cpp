/*
 * Shows two on/off states as small icons at the right of the status bar. The constructor creates a
 * label for each pane and sends it through SetPaneState, which keeps picture, tooltip and stored
 * state in step.
 */
#include "window/CMyStatusBar.h"

#include <QLabel>

#include "app/StringTable.h"
#include "window/AppIcons.h"

namespace {

constexpr int kPaneSize = 16;

struct PaneTexts {
    StringId online, offline;
};
// Indexed by Pane, so the rows must stay in the order of that enum.
constexpr PaneTexts kTexts[] = {
    {IDS_SERVER_ONLINE, IDS_SERVER_OFFLINE},
    {IDS_DISCOVERY_ONLINE, IDS_DISCOVERY_OFFLINE},
};

}  // namespace

CMyStatusBar::CMyStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    for (int pane : {kServerPane, kDiscoveryPane}) {
        auto* label = new QLabel(this);
        label->setObjectName(pane == kServerPane ? QStringLiteral("serverPane")
                                                 : QStringLiteral("discoveryPane"));
        label->setFixedSize(kPaneSize, kPaneSize);
        addPermanentWidget(label);
        // Stored before SetPaneState, which uses the pointer.
        panes_[pane] = label;
        SetPaneState(Pane(pane), false);
    }
}

void CMyStatusBar::SetPaneState(Pane pane, bool online) {
    online_[pane] = online;
    panes_[pane]->setPixmap(StatusBall(online));
    const QString text = LoadString(online ? kTexts[pane].online : kTexts[pane].offline);
    panes_[pane]->setToolTip(text);
    // The picture differs only in colour, so screen readers get the state as text.
    panes_[pane]->setAccessibleName(text);
}

QString CMyStatusBar::PaneToolTip(Pane pane) const {
    return panes_[pane]->toolTip();
}

#pragma once

#include <QStatusBar>

class QLabel;

// The main window's status bar: an empty stretching pane, then two 16-pixel icon panes with
// tooltips, one for the HTTP server and one for the Internet discovery. Both start offline.
class CMyStatusBar : public QStatusBar {
    Q_OBJECT
public:
    enum Pane { kServerPane = 0, kDiscoveryPane = 1 };

    explicit CMyStatusBar(QWidget* parent = nullptr);

    // The green ball and the online tooltip, or the grey ball and the offline tooltip.
    void SetPaneState(Pane pane, bool online);
    bool IsOnline(Pane pane) const { return online_[pane]; }
    QString PaneToolTip(Pane pane) const;

private:
    QLabel* panes_[2] = {};
    bool online_[2] = {};
};

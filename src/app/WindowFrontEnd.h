#pragma once

#include <functional>
#include <memory>

#include "app/HubFrontEnd.h"

class Clock;
class WindowHub;

// A front end with a window: it shows the hub's state and hands what the person does to the hub.
class WindowFrontEnd : public HubFrontEnd {
public:
    // Called once the hub exists, before anything is loaded or shown.
    virtual void Attach(WindowHub& hub) = 0;
    // The window's opening, once the hub has loaded the configuration: fills the fields, shows the
    // window and opens the hub (which hides the window again for "/start" and starts the server).
    virtual void Open(bool showAtStart) = 0;
    // A message box with a text of the moment (such as a system error), where ShowMessage takes
    // one of the program's strings.
    virtual void ShowMessageText(const QString& text) = 0;
};

// Makes the front end; `clock` times its waits.
using WindowFrontEndMaker = std::function<std::unique_ptr<WindowFrontEnd>(Clock& clock)>;

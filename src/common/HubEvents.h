#pragma once

// Codes of the main action message that workers and the hub itself post to the hub.
enum MainAction : int {
    MAIN_ACTION_START_SERVER = 1,
    MAIN_ACTION_STOP_SERVER = 2,
    MAIN_ACTION_SHOW = 4,
};

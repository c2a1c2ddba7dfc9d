#pragma once

// Codes of the main action message that workers and the hub itself post to the hub.
enum MainAction : int {
    MAIN_ACTION_START_SERVER = 1,
    MAIN_ACTION_STOP_SERVER = 2,
    MAIN_ACTION_SHOW = 4,
    MAIN_ACTION_LOG = 5,
};

// Kinds of MAIN_ACTION_LOG rows.
enum MainLogKind : int {
    MAIN_LOG_SERVER_STOP = 0,
    MAIN_LOG_SERVER_START = 1,
    MAIN_LOG_LOGOUT = 2,
    MAIN_LOG_LOGIN = 3,
    MAIN_LOG_DISCOVERY_PORT_TAKEN = 20,  // param: the errno value of the failed bind
};

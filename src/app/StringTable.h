#pragma once

#include <QString>

// The program's user-visible texts by their resource id.
enum StringId : int {
    IDS_ABOUTBOX = 101,
    IDS_COMPANY = 102,
    IDS_SOCKETS_INIT_FAILED = 103,
    IDS_APP_NAME = 104,
    IDS_SERVER_PANE = 105,     // status bar indicator: a single blank
    IDS_DISCOVERY_PANE = 106,  // status bar indicator: a single blank
    IDS_FIELD_BLANK = 107,
    IDS_SELECT_FOLDER = 108,
    IDS_WINDOW_TITLE = 109,
    IDS_NO_ACCOUNT = 111,
    IDS_NO_PDF_READER = 112,
    IDS_SERVER_ONLINE = 113,
    IDS_SERVER_OFFLINE = 114,
    IDS_DISCOVERY_ONLINE = 115,
    IDS_DISCOVERY_OFFLINE = 116,
    IDS_XMPP_FIELD_BLANK = 117,
    IDS_FOLDER_NOT_CREATED = 118,
    IDS_CONFIRM_EXIT = 122,
    IDS_COLUMN_TIME = 123,
    IDS_COLUMN_LOG = 124,
    IDS_SERVER_START = 125,
    IDS_SERVER_STOP = 126,
    IDS_LOGIN = 127,
    IDS_LOGOUT = 128,
    IDS_INTERNET_LOGIN = 129,
    IDS_SSDP_MISSING = 130,
    IDS_VERSION = 132,
    IDS_EXTERNAL_IP = 133,
    IDS_MAPPING_SUCCESS = 134,
};

// The text of `id`, translated when a translation is installed; empty for an id without text.
QString LoadString(int id);

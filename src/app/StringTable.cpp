/*
 * Maps resource ids to built-in English texts and passes the one found through Qt's translation on
 * its way out. The table is built once, at the first call, while the translation is looked up at
 * each call, so a translator installed later affects the calls that follow.
 */
#include "app/StringTable.h"

#include <QCoreApplication>
#include <QHash>

// Placeholders such as %1, %d and %s are returned unfilled; the caller puts the values in, and a
// translation has to keep them.
QString LoadString(int id) {
    // Source texts are the built-in English ones; an installed translation replaces them.
    static const QHash<int, const char*> texts = {
        {IDS_ABOUTBOX, "&About Vellumport Server..."},
        {IDS_COMPANY, "Korvanta"},
        {IDS_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
        {IDS_APP_NAME, "Vellumport Server"},
        {IDS_SERVER_PANE, " "},
        {IDS_DISCOVERY_PANE, " "},
        {IDS_FIELD_BLANK, "the field can not be blank."},
        {IDS_SELECT_FOLDER, "Please select a folder as a shared folder:"},
        {IDS_WINDOW_TITLE, "Vellumport Server"},
        {IDS_NO_ACCOUNT, "Please set the login account and password."},
        {IDS_NO_PDF_READER,
         "No PDF viewer is set to open the manual %1. Choose one for PDF files in your "
         "desktop's settings, or open the file by hand."},
        {IDS_SERVER_ONLINE, "Vellumport server online"},
        {IDS_SERVER_OFFLINE, "Vellumport server offline"},
        {IDS_DISCOVERY_ONLINE, "internet discovery online"},
        {IDS_DISCOVERY_OFFLINE, "internet discovery offline"},
        {IDS_XMPP_FIELD_BLANK, "the field can not be blank."},
        {IDS_FOLDER_NOT_CREATED, "Share folder can not be created."},
        {IDS_CONFIRM_EXIT, "Others logged in, you sure you want to leave?"},
        {IDS_COLUMN_TIME, "Time"},
        {IDS_COLUMN_LOG, "Log"},
        {IDS_SERVER_START, "Server Start"},
        {IDS_SERVER_STOP, "Server Stop"},
        {IDS_LOGIN, "Login:"},
        {IDS_LOGOUT, "Log out:"},
        {IDS_INTERNET_LOGIN, "Internet login:"},
        {IDS_SSDP_MISSING, "SSDP Discovery service are not running."},
        {IDS_VERSION, "Vellumport Server, Version %d.%d.%d"},
        {IDS_EXTERNAL_IP, "External ip : %s"},
        {IDS_MAPPING_SUCCESS, "External port mapping success"},
    };
    // An id without an entry, such as 110, yields nullptr and so an empty string. The English text
    // itself is the translation key within "StringTable", so rewording an entry detaches it from
    // its existing translation.
    const char* source = texts.value(id, nullptr);
    return source ? QCoreApplication::translate("StringTable", source) : QString();
}

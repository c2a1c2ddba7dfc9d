#include "StringTable.h"

#include <QHash>

QString LoadString(int id) {
    static const QHash<int, QString> texts = {
        {IDS_ABOUTBOX, QStringLiteral("&About Vellumport Server...")},
        {IDS_COMPANY, QStringLiteral("Korvanta")},
        {IDS_SOCKETS_INIT_FAILED, QStringLiteral("Windows sockets initialization failed.")},
        {IDS_APP_NAME, QStringLiteral("Vellumport Server")},
        {IDS_FIELD_BLANK, QStringLiteral("the field can not be blank.")},
        {IDS_SELECT_FOLDER, QStringLiteral("Please select a folder as a shared folder:")},
        {IDS_WINDOW_TITLE, QStringLiteral("Vellumport Server")},
        {IDS_NO_ACCOUNT, QStringLiteral("Please set the login account and password.")},
        {IDS_NO_PDF_READER, QStringLiteral("The Acrobat reader is not exist !")},
        {IDS_SERVER_ONLINE, QStringLiteral("Vellumport server online")},
        {IDS_SERVER_OFFLINE, QStringLiteral("Vellumport server offline")},
        {IDS_DISCOVERY_ONLINE, QStringLiteral("internet discovery online")},
        {IDS_DISCOVERY_OFFLINE, QStringLiteral("internet discovery offline")},
        {IDS_FOLDER_NOT_CREATED, QStringLiteral("Share folder can not be created.")},
        {IDS_CONFIRM_EXIT, QStringLiteral("Others logged in, you sure you want to leave?")},
        {IDS_COLUMN_TIME, QStringLiteral("Time")},
        {IDS_COLUMN_LOG, QStringLiteral("Log")},
        {IDS_SERVER_START, QStringLiteral("Server Start")},
        {IDS_SERVER_STOP, QStringLiteral("Server Stop")},
        {IDS_LOGIN, QStringLiteral("Login:")},
        {IDS_LOGOUT, QStringLiteral("Log out:")},
        {IDS_SSDP_MISSING, QStringLiteral("SSDP Discovery service are not running.")},
        {IDS_VERSION, QStringLiteral("Vellumport Server, Version %d.%d.%d")},
        {IDS_EXTERNAL_IP, QStringLiteral("External ip : %s")},
        {IDS_MAPPING_SUCCESS, QStringLiteral("External port mapping success")},
    };
    return texts.value(id);
}

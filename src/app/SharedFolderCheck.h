#pragma once

#include <QString>

// Makes the shared folder when it is missing (one level, as Apply does) and checks that the server can
// list it and store uploads in it. The reason it cannot, in the system's words where the system gave
// one ("cannot create folder: Permission denied"); empty when the folder is usable.
QString PrepareSharedFolderFor(const QString& folder);

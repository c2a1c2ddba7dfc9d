#pragma once

#include <QString>

// The hidden folder ".tmp" of the shared folder, where uploads arrive before they are complete.
QString StagingFolderPath(const QString& sharedFolder);

// Deletes the files directly inside the staging folder (sub-folders are left alone), then the
// folder itself, which stays when a sub-folder is left.
void CleanStagingFolder(const QString& sharedFolder);

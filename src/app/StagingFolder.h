#pragma once

#include <QString>
#include <ctime>

// The hidden folder ".tmp" of the shared folder, where uploads arrive before they are complete.
QString StagingFolderPath(const QString& sharedFolder);

// Deletes the files directly inside the staging folder (sub-folders are left alone) that nothing has
// written for more than a day before `now`, and the staging files of whole files whose upload broke off,
// then the folder itself when it is empty. The younger parts of ranged uploads stay: a phone may still
// continue them, also after a restart of the program.
void CleanStagingFolder(const QString& sharedFolder, std::time_t now);

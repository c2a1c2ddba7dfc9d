#pragma once

#include <QString>

// The optional translation of the program's texts, "VellumportServerLoc.qm" in the program's folder.
inline constexpr char kLocalTranslationFile[] = "VellumportServerLoc.qm";

// Installs the translation from `folder` (with its trailing "/") when the file is there and loads;
// the built-in texts stay otherwise. Needs the application object; returns whether one was installed.
bool InstallLocalTranslation(const QString& folder);

#pragma once

#include <QString>
#include <optional>

// The desktop's default application for a kind of file, as xdg-mime names it: its desktop entry's id
// ("org.example.Reader.desktop"), empty when none is set. Nothing when it cannot be asked (xdg-mime is
// missing or does not answer in time).
std::optional<QString> DefaultApplicationId(const QString& mimeType);

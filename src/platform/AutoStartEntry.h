#pragma once

#include <QString>

// The desktop's autostart entry ($XDG_CONFIG_HOME/autostart/vellumport-server.desktop): the
// program starts with the user's session while the entry exists with a command.
class AutoStartEntry {
public:
    AutoStartEntry();                           // the user's entry
    explicit AutoStartEntry(QString filePath);  // a given file (tests)

    QString FilePath() const { return path_; }
    // The command line of the entry ("Exec=" with desktop-entry quoting undone); empty when none.
    QString Command() const;
    // True when the session starts the entry: it has a command and the desktop has not switched it
    // off ("Hidden=true", or "X-GNOME-Autostart-enabled=false" as GNOME's settings write it).
    bool IsEnabled() const;
    // Writes the entry so that `programPath` starts with `argument`. False when it cannot be written.
    bool Write(const QString& programPath, const QString& argument);
    // Removes the entry; true when none is left.
    bool Remove();

private:
    QString path_;
};

#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

// The program's persistent settings: sections of keys with integer or text values, kept in
// $XDG_CONFIG_HOME/Korvanta/Vellumport Server.conf. The file holds enciphered passwords, so it is
// created readable by its owner only. Used on the main thread only.
class ProfileStore {
public:
    ProfileStore();                                  // the user's settings file
    explicit ProfileStore(const QString& filePath);  // a given file (tests)

    static QString DefaultFilePath();
    QString FilePath() const;

    int GetInt(const QString& section, const QString& key, int defaultValue) const;
    QString GetString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    void WriteInt(const QString& section, const QString& key, int value);
    void WriteString(const QString& section, const QString& key, const QString& value);
    void DeleteSection(const QString& section);
    // The keys of a section (for walking sparse numbered slots).
    QStringList Keys(const QString& section) const;
    // The names of every section in the file.
    QStringList Sections() const;

    // Writes pending changes to disk; false when they could not be written (the values stay in
    // memory and the next Flush tries again).
    bool Flush();

private:
    static QString SectionKey(const QString& section, const QString& key);
    void RenewSettings();

    std::unique_ptr<QSettings> settings_;
    bool flushFailed_ = false;
};

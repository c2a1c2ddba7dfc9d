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
    enum class Access {
        ReadWrite,  // the file (and its folder) is created when missing
        ReadOnly,   // nothing is created, written or changed: missing settings read as their defaults
    };

    explicit ProfileStore(Access access = Access::ReadWrite);  // the user's settings file
    explicit ProfileStore(const QString& filePath, Access access = Access::ReadWrite);  // a given file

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
    // memory and the next Flush tries again). Writes to a read-only store are dropped: false.
    bool Flush();

private:
    static QString SectionKey(const QString& section, const QString& key);
    void RenewSettings();

    std::unique_ptr<QSettings> settings_;
    bool readOnly_ = false;
    bool flushFailed_ = false;
};

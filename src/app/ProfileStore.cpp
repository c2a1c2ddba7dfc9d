#include "app/ProfileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/DebugLog.h"

namespace {

// Creates the file (and its folder) readable by the owner only, before the settings layer writes it;
// rewrites keep the permissions of the existing file.
void CreatePrivateFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    ::chmod(native.constData(), 0600);
}

}  // namespace

ProfileStore::ProfileStore(Access access) : ProfileStore(DefaultFilePath(), access) {}

ProfileStore::ProfileStore(const QString& filePath, Access access) : readOnly_(access == Access::ReadOnly) {
    if (!readOnly_) CreatePrivateFile(filePath);
    settings_ = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

QString ProfileStore::DefaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Korvanta/Vellumport Server.conf");
}

QString ProfileStore::FilePath() const {
    return settings_->fileName();
}

QString ProfileStore::SectionKey(const QString& section, const QString& key) {
    return section + QLatin1Char('/') + key;
}

int ProfileStore::GetInt(const QString& section, const QString& key, int defaultValue) const {
    const QVariant value = settings_->value(SectionKey(section, key));
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : defaultValue;
}

QString ProfileStore::GetString(const QString& section, const QString& key,
                                const QString& defaultValue) const {
    const QVariant value = settings_->value(SectionKey(section, key));
    if (!value.isValid()) return defaultValue;
    // A text holding a comma comes back as a list; join it again.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void ProfileStore::WriteInt(const QString& section, const QString& key, int value) {
    if (readOnly_) return;
    settings_->setValue(SectionKey(section, key), value);
}

void ProfileStore::WriteString(const QString& section, const QString& key, const QString& value) {
    if (readOnly_) return;
    settings_->setValue(SectionKey(section, key), value);
}

void ProfileStore::DeleteSection(const QString& section) {
    if (readOnly_) return;
    settings_->remove(section);
}

QStringList ProfileStore::Keys(const QString& section) const {
    settings_->beginGroup(section);
    const QStringList keys = settings_->childKeys();
    settings_->endGroup();
    return keys;
}

QStringList ProfileStore::Sections() const {
    return settings_->childGroups();
}

// QSettings keeps its first error for good, so after a failure each Flush starts from a fresh one
// given everything the old one holds, and reports that attempt's own outcome.
void ProfileStore::RenewSettings() {
    auto fresh = std::make_unique<QSettings>(FilePath(), QSettings::IniFormat);
    for (const QString& key : fresh->allKeys())
        if (!settings_->contains(key)) fresh->remove(key);
    for (const QString& key : settings_->allKeys()) fresh->setValue(key, settings_->value(key));
    settings_ = std::move(fresh);
}

bool ProfileStore::Flush() {
    if (readOnly_) return false;
    // A file removed (or a folder that could not be made) since start-up is made private again first.
    if (!QFileInfo::exists(FilePath())) CreatePrivateFile(FilePath());
    if (flushFailed_) RenewSettings();
    settings_->sync();
    const QSettings::Status status = settings_->status();
    flushFailed_ = status != QSettings::NoError;
    if (flushFailed_ && DebugOn(kDebugErrors))
        DebugPrint("ProfileStore::Flush - cannot write %s (status %d)\n", qUtf8Printable(FilePath()),
                   int(status));
    return !flushFailed_;
}

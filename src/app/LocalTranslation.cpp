/*
 * Installs an optional translation file on the application object; a missing file passes silently,
 * an unusable one is logged when error debugging is on.
 */
#include "app/LocalTranslation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>

#include "common/DebugLog.h"

bool InstallLocalTranslation(const QString& folder) {
    const QString path = folder + QLatin1String(kLocalTranslationFile);
    if (!QFileInfo::exists(path)) return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(path) || !QCoreApplication::installTranslator(translator)) {
        if (DebugOn(kDebugErrors))
            DebugPrint("InstallLocalTranslation: %s not loaded\n", qUtf8Printable(path));
        // Its parent, the application object, would otherwise keep it until exit.
        delete translator;
        return false;
    }
    return true;
}

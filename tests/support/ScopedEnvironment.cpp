#include "ScopedEnvironment.h"

#include <QtGlobal>

ScopedEnvironment::~ScopedEnvironment() {
    // Newest first, so a name set twice ends as it was before the first.
    for (auto it = saved_.crbegin(); it != saved_.crend(); ++it)
        it->set ? qputenv(it->name, it->value) : qunsetenv(it->name);
}

void ScopedEnvironment::Set(const char* name, const std::optional<QByteArray>& value) {
    saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    value ? qputenv(name, *value) : qunsetenv(name);
}

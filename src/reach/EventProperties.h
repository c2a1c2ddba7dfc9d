#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

// The state variables of one event message: the `<e:property>` elements of its `<e:propertyset>`, each
// holding one variable by name with its new value, in the order sent. Nothing when the body is not such
// a document.
std::vector<std::pair<QString, QString>> ReadEventProperties(const QByteArray& body);

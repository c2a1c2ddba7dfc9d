#pragma once

#include <QString>

#include "reach/ActionResult.h"

class IUPnPService;

// Calls `action` on `service` with the arguments of the action argument string `input`. On success
// `output` becomes the out-arguments in the same text form; on failure it keeps its value and the
// failure is logged. Malformed input fails with kActionFail before anything is sent.
ActionResult InvokeAction(IUPnPService* service, const QString& action, const QString& input,
                          QString& output);

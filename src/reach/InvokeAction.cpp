/*
 * Runs one router action in text form: the argument text is parsed into typed values, the service
 * is called, and its typed results become text again.
 */
#include "reach/InvokeAction.h"

#include <vector>

#include "common/DebugLog.h"
#include "reach/ActionArgString.h"
#include "reach/IUPnPService.h"

ActionResult InvokeAction(IUPnPService* service, const QString& action, const QString& input,
                          QString& output) {
    if (!service || action.isEmpty()) return kActionPointer;
    std::vector<ActionValue> in;
    if (!ParseActionArgs(input, in)) return kActionFail;
    std::vector<ActionValue> out;
    const ActionResult result = service->Invoke(action, in, out);
    if (ActionFailed(result)) {
        if (DebugOn(kDebugErrors))
            DebugPrint("InvokeAction (%s)error: %x\n", qUtf8Printable(action), uint32_t(result));
        return result;
    }
    // Reached on success only; MapPort relies on this when it passes an empty text and tests
    // whether it is still empty.
    FormatActionArgs(out, output);
    return result;
}

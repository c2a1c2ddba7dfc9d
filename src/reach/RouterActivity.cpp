#include "reach/RouterActivity.h"

#include "reach/InvokeAction.h"

ActionResult RouterActivity::Invoke(IUPnPService& service, const QString& action, const QString& input,
                                    QString& output) {
    Mark();
    return InvokeAction(&service, action, input, output);
}

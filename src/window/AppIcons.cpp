#include "window/AppIcons.h"

#include <QPainter>
#include <QSvgRenderer>

// The icons are compiled into a static library, whose resources must be registered by hand (and
// outside any namespace).
static void InitResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(vellumport);
        return true;
    }();
    (void)registered;
}

namespace {

QPixmap Render(const QString& svg, int size) {
    InitResources();
    QSvgRenderer renderer(svg);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    if (!renderer.isValid()) return pixmap;
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(Render(QStringLiteral(":/icons/vellumport-server.svg"), size));
    return icon;
}

QPixmap StatusBall(bool online) {
    return Render(
        online ? QStringLiteral(":/icons/status-online.svg") : QStringLiteral(":/icons/status-offline.svg"),
        16);
}

// Build-time tool: renders the program's SVG icons to PNG files and the user manual from Markdown
// to PDF, so neither is kept twice in the repository and no document toolchain is needed.
//
//   RenderResources png <icon.svg> <size> <out.png>
//   RenderResources pdf <manual.md> <out.pdf>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QUrl>
#include <cstdio>

namespace {

int Fail(const QString& text) {
    std::fprintf(stderr, "RenderResources: %s\n", qUtf8Printable(text));
    return 1;
}

int RenderPng(const QString& svgPath, int size, const QString& pngPath) {
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) return Fail(QStringLiteral("cannot read %1").arg(svgPath));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.save(pngPath, "PNG") ? 0 : Fail(QStringLiteral("cannot write %1").arg(pngPath));
}

int RenderPdf(const QString& markdownPath, const QString& pdfPath) {
    QFile source(markdownPath);
    if (!source.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("cannot read %1").arg(markdownPath));
    QTextDocument document;
    // Pictures in the text are found relative to the Markdown file.
    document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(markdownPath).absolutePath() + QLatin1Char('/')));
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    document.setMarkdown(QString::fromUtf8(source.readAll()));

    QPdfWriter writer(pdfPath);
    writer.setTitle(QStringLiteral("Vellumport Server - User Manual"));
    writer.setCreator(QStringLiteral("Vellumport Server build"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    document.print(&writer);
    return QFileInfo(pdfPath).size() > 0 ? 0 : Fail(QStringLiteral("cannot write %1").arg(pdfPath));
}

}  // namespace

int main(int argc, char** argv) {
    // Runs during the build, where no display may exist.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList args = QGuiApplication::arguments().mid(1);
    if (args.size() == 4 && args[0] == QLatin1String("png"))
        return RenderPng(args[1], args[2].toInt(), args[3]);
    if (args.size() == 3 && args[0] == QLatin1String("pdf")) return RenderPdf(args[1], args[2]);
    return Fail(
        QStringLiteral("usage: RenderResources png <icon.svg> <size> <out.png> | pdf <manual.md> <out.pdf>"));
}

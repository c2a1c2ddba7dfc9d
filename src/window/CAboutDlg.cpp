/*
 * Builds the About box and its version line. The constructor fills a label with VersionText, which
 * puts the version's numbers into the string table's format; VersionLine reads the label back. The
 * dialog is laid out once and keeps a fixed size.
 */
#include "window/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/StringTable.h"
#include "window/AppIcons.h"

namespace {

// Puts the numbers in place of the "%d" of `format`, in order.
QString FormatNumbers(QString format, std::initializer_list<int> numbers) {
    qsizetype at = 0;
    for (int number : numbers) {
        // With "Version %d.%d" and 12, 3, the first "%d" is found at 8 and becomes "12"; the
        // search goes on from 10, finds the next at 11 and gives "Version 12.3". Numbers left over
        // are dropped, and a "%d" left over stays in the text.
        at = format.indexOf(QLatin1String("%d"), at);
        if (at < 0) break;
        const QString text = QString::number(number);
        format.replace(at, 2, text);
        at += text.size();
    }
    return format;
}

}  // namespace

CAboutDlg::CAboutDlg(ProgramVersion version, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Vellumport Server"));
    setWindowIcon(ProgramIcon());

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);
    versionLabel_ = new QLabel(VersionText(version), this);
    versionLabel_->setObjectName(QStringLiteral("version"));
    auto* fixedLine =
        new QLabel(tr("Shares one folder of this computer with the Vellumport phone apps."), this);
    fixedLine->setObjectName(QStringLiteral("fixedLine"));

    auto* texts = new QVBoxLayout;
    texts->addWidget(versionLabel_);
    texts->addWidget(fixedLine);
    texts->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addSpacing(12);
    row->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    // The dialog follows its layout's size hint, so a longer translation widens it and the person
    // can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString CAboutDlg::VersionText(const ProgramVersion& version) {
    return FormatNumbers(LoadString(IDS_VERSION), {version.major, version.minor, version.build});
}

QString CAboutDlg::VersionLine() const {
    return versionLabel_->text();
}

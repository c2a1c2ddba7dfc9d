#pragma once

#include <QDialog>

#include "app/ProgramVersion.h"

class QLabel;

// The About box: the program icon, "Vellumport Server, Version major.minor.build", a fixed line and
// "OK".
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(ProgramVersion version = {}, QWidget* parent = nullptr);

    static QString VersionText(const ProgramVersion& version);
    QString VersionLine() const;

private:
    QLabel* versionLabel_;
};

#pragma once

// The report of one image check, in a window of its own beside the main
// window: the verdict, every check the boot ROM makes, the header fields, and
// the report saved as the command line prints it. It stays open while the
// user works on; each new check replaces what it shows.
#include "image/verify_report.h"

#include <QString>
#include <QWidget>

#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace varnolt {

class VerifyReportWindow : public QWidget {
    Q_OBJECT

  public:
    // A top-level window that closes with `mainWindow`, not modal.
    explicit VerifyReportWindow(QWidget* mainWindow);

    // Shows what checking the image at `path` found.
    void showCheck(const QString& path, const image::FileCheck& check);

  signals:
    // A local file was dropped onto the window: check it next.
    void fileDropped(const QString& path);

  private:
    void saveJson(const std::string& json, const char* suffix);

    QLabel* verdictLabel;
    QLabel* reasonLabel;
    QLabel* stateLabel;
    QLabel* fileLabel;
    QTreeWidget* checksTree;
    QTreeWidget* fieldsTree;
    QPushButton* saveReportBtn;
    QPushButton* saveInspectionBtn;
    QString imagePath;
    // The documents of verify --json and inspect --json for the image shown.
    std::string verifyJson;
    std::string inspectJson;
};

} // namespace varnolt

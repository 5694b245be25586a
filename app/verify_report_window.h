#pragma once

// The report of one image check, in a window of its own beside the main
// window: the verdict, every check the boot ROM makes, the header fields, and
// the report saved as the command line prints it. It stays open while the
// user works on; each new check replaces what it shows.
#include "image/verify_report.h"

#include <QString>
#include <QWidget>

#include <string>

class QKeyEvent;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace varnolt {

class VerifyReportWindow : public QWidget {
    Q_OBJECT

  public:
    // A top-level window that closes with `mainWindow`, not modal.
    explicit VerifyReportWindow(QWidget* mainWindow);

    // The files a check read, as the page named them (empty: not given).
    struct CheckedFiles {
        QString image;
        QString keyHash;
        QString aesKey;
    };

    // Shows what checking `files` found.
    void showCheck(const CheckedFiles& files, const image::FileCheck& check);

  protected:
    // Escape closes the window, as it closes a dialog.
    void keyPressEvent(QKeyEvent* event) override;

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
    // A report is never saved over one of these: the image, and above all
    // the AES key, would be lost to a JSON document.
    CheckedFiles checked;
    // The documents of verify --json and inspect --json for the image shown.
    std::string verifyJson;
    std::string inspectJson;
};

} // namespace varnolt

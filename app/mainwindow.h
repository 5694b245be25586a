#pragma once

#include "common/file_io.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

namespace Ui {
class MainWindow;
}

namespace varnolt {
class VerifyReportWindow;
}

// The one main window of the program: four tab widgets with thirteen pages,
// and the report window of the image check beside it. Every
// user action arrives as one of the slots below, connected by name to the
// child widget's signal when the form is set up. The handlers live in
// pages/, one file per page or group of pages.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

  protected:
    // Writes the settings file (or, when the one found at start was refused,
    // the file beside it, or nothing), then lets the window close, whatever
    // the writing did.
    void closeEvent(QCloseEvent* event) override;

  private slots:
    void on_randomSaveBtn_clicked();
    void on_rsakeySaveBtn_clicked();
    void on_imgkpriBrowseBtn_clicked();
    void on_imgkprivSaveBtn_clicked();
    void on_rootkeyBrowseBtn_clicked();
    void on_imagekeyBrowseBtn_clicked();
    void on_certSaveBtn_clicked();
    void on_burnimageBrowseBtn_clicked();
    void on_burnimageSaveBtn_clicked();
    void on_rootprikeyBrowseBtn_clicked();
    void on_pubkeySelectBtn_clicked();
    void on_keyhashSelectBtn_clicked();
    void on_rotkpubGenBtn_clicked();
    void on_enckeyBrowseBtn_clicked();
    void on_ivfileBrowseBtn_clicked();
    void on_filetoencBrowseBtn_clicked();
    void on_opimgkeyBrowseBtn_clicked();
    void on_encSaveBtn_clicked();
    void on_certkeyBrowseBtn_clicked();
    void on_signimgkeyBrowseBtn_clicked();
    void on_filetosignBrowseBtn_clicked();
    void on_openckeyBrowseBtn_clicked();
    void on_signSaveBtn_clicked();
    void on_spinandCheck_stateChanged(int state);
    void on_qspiCheck_stateChanged(int state);
    void on_storageCombo_currentIndexChanged(int index);
    void on_selectfileBtn_clicked();
    void on_outputBtn_clicked();
    void on_spiclkEdit_editingFinished();
    void on_emmclkEdit_editingFinished();
    void on_spisampledelayEdit_editingFinished();
    void on_ehseDivEdit_editingFinished();
    void on_aeskeySaveBtn_clicked();
    void on_genivBtn_clicked();
    void on_verifyimageBrowseBtn_clicked();
    void on_verifykeyhashBrowseBtn_clicked();
    void on_verifyaeskeyBrowseBtn_clicked();
    void on_verifyBtn_clicked();

  private:
    void fillComboBoxes();
    void installValidators();
    // The verify page: checks the image named in its field, a dropped file
    // first put there.
    void checkImage();
    void checkDroppedImage(const QString& path);

    std::unique_ptr<Ui::MainWindow> ui;
    // Last accepted clock and delay values, kept between two pre-header runs.
    uint32_t spiClkFreq;
    uint32_t emmcClkFreq;
    uint32_t spiSampleDelay;
    // Where closing saves the fields, as loading the settings decided.
    QString settingsSaveFile;
    varnolt::Existing settingsExisting = varnolt::Existing::Replace;
    // Made at the first check, then reused; it closes with the window.
    QPointer<varnolt::VerifyReportWindow> reportWindow;
};

#include "mainwindow.h"

#include "button_keys.h"
#include "dialogs.h"
#include "file_drop.h"
#include "settings.h"
#include "token_pin.h"
#include "ui_mainwindow.h"
#include "validation.h"

#include "format/boot_config.h"
#include "media/boot_config_form.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QScrollArea>
#include <QTimer>

namespace {
const char kSettingsFile[] = "config.ini";
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()), spiClkFreq(0), emmcClkFreq(0),
      spiSampleDelay(0) {
    ui->setupUi(this);
    // The pages scroll on a screen lower than they need (1280x720 less a
    // title bar and a panel); where they fit, nothing scrolls.
    auto* pages = new QScrollArea(this);
    pages->setObjectName(QStringLiteral("pagesScrollArea"));
    pages->setFrameShape(QFrame::NoFrame);
    pages->setWidgetResizable(true);
    pages->setWidget(takeCentralWidget());
    setCentralWidget(pages);
    // The title carries the project version; the pre-header fields start
    // with the form's default texts.
    setWindowTitle(tr("Varnolt TK520 V" VARNOLT_VERSION));
    for (const varnolt::media::FormField& field : varnolt::media::kFormFields) {
        auto* edit = findChild<QLineEdit*>(QString::fromLatin1(field.key) + QStringLiteral("Edit"));
        if (edit != nullptr && *field.default_text != '\0')
            edit->setText(tr(field.default_text));
    }
    // The slots are connected by now: the first storage entry runs the
    // storage slot once with index 0.
    fillComboBoxes();
    installValidators();
    // Loading may select another storage entry or check a box, which runs
    // their slots again.
    const varnolt::SettingsStart start =
        varnolt::loadSettings(this, QString::fromLatin1(kSettingsFile));
    settingsSaveFile = start.saveFile;
    settingsExisting = start.existing;
    // A file that was not read is reported once the event loop runs, over
    // the window the user is about to work in.
    if (!start.warning.isEmpty()) {
        QTimer::singleShot(0, this, [this, warning = start.warning] {
            varnolt::dialogs::showInputWarning(this, warning);
        });
    }
    // Enter presses a focused button, here and in every dialog.
    varnolt::installEnterPressesButtons();
    // A key field may name a key on a PKCS #11 token; its PIN is asked here.
    varnolt::installTokenPinDialog(this);
    // A file dropped onto the verify page, or its image field, is checked.
    for (QWidget* target :
         {static_cast<QWidget*>(ui->tabVerify), static_cast<QWidget*>(ui->verifyimageEdit)})
        varnolt::acceptFileDrops(target, [this](const QString& path) { checkDroppedImage(path); });
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!settingsSaveFile.isEmpty())
        varnolt::saveSettings(this, settingsSaveFile, settingsExisting);
    QMainWindow::closeEvent(event);
}

void MainWindow::fillComboBoxes() {
    const struct {
        QComboBox* combo;
        QStringList entries;
    } combos[] = {
        {ui->rsakeyCombo, {QStringLiteral("3"), QStringLiteral("65537")}},
        {ui->aeskeyCombo, {QStringLiteral("16"), QStringLiteral("32")}},
        {ui->cidCombo,
         {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
          QStringLiteral("4")}},
    };
    for (const auto& c : combos) {
        for (const QString& entry : c.entries)
            c.combo->addItem(entry);
    }
    // The boot configuration's entries, in the order of the values they stand for.
    for (const char* entry : varnolt::format::kSpeedModeNames)
        ui->emmcspeedmodeCombo->addItem(QString::fromLatin1(entry));
    for (const char* entry : varnolt::media::kStorageNames)
        ui->storageCombo->addItem(QString::fromLatin1(entry));
}

void MainWindow::installValidators() {
    auto* number = new CustomValidator(0, this);
    auto* busWidth = new CustomValidator(1, this);
    auto* byteCount = new QIntValidator(0, 65536, this);
    // The typed ranges of the boot configuration's limits table.
    using varnolt::format::PreheaderFieldId;
    const auto typedRange = [this](PreheaderFieldId id) {
        const varnolt::format::FieldLimit& limit = *varnolt::format::field_limit(id);
        return new QIntValidator(int(limit.low), int(limit.high), this);
    };
    auto* delay = typedRange(PreheaderFieldId::DrvDelay); // sample_delay's range too
    auto* ehseSource = typedRange(PreheaderFieldId::EhseSrc);
    auto* ehseDivider = typedRange(PreheaderFieldId::EhseDiv);

    // Maximum lengths fit the largest value a field may hold: 10 characters
    // for "0xFFFFFFFF", 6 for "0xFFFF", 4 for "0xFF"; 0 keeps the default.
    const struct {
        QLineEdit* edit;
        QValidator* validator;
        int maxLength;
    } fields[] = {
        {ui->randomCountEdit, byteCount, 0}, {ui->flasherasesizeEdit, number, 10},
        {ui->pagesizeEdit, number, 10},      {ui->pagespblockEdit, number, 10},
        {ui->loadaddrEdit, number, 10},      {ui->spiclkEdit, number, 10},
        {ui->spieraseEdit, number, 10},      {ui->emmclkEdit, number, 10},
        {ui->drvdelayEdit, delay, 0},        {ui->sampledelayEdit, delay, 0},
        {ui->emmcbusEdit, busWidth, 0},      {ui->spisampledelayEdit, number, 10},
        {ui->ehseSrcEdit, ehseSource, 1},    {ui->ehseDivEdit, ehseDivider, 2},
        {ui->ahbregEdit, number, 10},        {ui->cpuregEdit, number, 10},
        {ui->busregEdit, number, 10},        {ui->pllondelayEdit, number, 10},
        {ui->efuseEdit, number, 10},         {ui->plloffdelayEdit, number, 6},
    };
    for (const auto& f : fields) {
        if (f.maxLength > 0)
            f.edit->setMaxLength(f.maxLength);
        f.edit->setValidator(f.validator);
    }

    // Whatever line edit sits in these group boxes follows their rule, so
    // they are searched rather than listed.
    const struct {
        QWidget* group;
        int maxLength;
    } groups[] = {{ui->spiGroupBox, 4}, {ui->badblockGroupBox, 10}};
    for (const auto& g : groups) {
        for (QLineEdit* edit : g.group->findChildren<QLineEdit*>()) {
            edit->setMaxLength(g.maxLength);
            edit->setValidator(number);
        }
    }
}

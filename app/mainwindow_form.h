/*
 * Holds the pointers through which the window's page slots reach their widgets. setupUi has to run
 * first, because the pointers have no value of their own until it assigns them. After that the
 * widgets themselves carry the page state: a browse slot hands a line edit to the file chooser,
 * and a save slot reads texts, check marks and combo indexes at the moment of the click. Since
 * slots are connected by object name, a member, its object name and its slot have to be renamed
 * together.
 */
#pragma once

// The main window's form: every widget, layout and spacer it creates, each
// pointer named after the object name of its item. The widgets belong to the
// window through Qt's parent-child tree; this object owns none of them.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace Ui {

// The window class bears the same name outside this namespace. Its slots reach these members
// through `ui`, as in `ui->imagefileEdit`, which is why they are public.
class MainWindow {
  public:
    // None of the pointers has an initialiser, so reading one before setupUi has assigned it is
    // undefined or yields null, depending on how the object was created.
    QWidget* centralwidget;
    QVBoxLayout* verticalLayout;

    QTabWidget* tabWidgetSingleLine;
    QWidget* tabGenrandom;
    QHBoxLayout* horizontalLayout;
    QLabel* label;
    QLineEdit* randomCountEdit;
    QPushButton* randomSaveBtn;
    QPushButton* genivBtn;
    // A spacer is a layout item and no QObject, so the parent-child tree does not cover it: the
    // layout it is added to deletes it. It also has no object name for a slot to be matched with.
    QSpacerItem* horizontalSpacer;
    QSpacerItem* horizontalSpacer_2;
    QWidget* tabGenrsakey;
    QHBoxLayout* horizontalLayout_3;
    QLabel* label_2;
    QComboBox* rsakeyCombo;
    QPushButton* rsakeySaveBtn;
    QSpacerItem* horizontalSpacer_3;
    QWidget* tabGenimgkpriv;
    QHBoxLayout* horizontalLayout_4;
    QLabel* label_3;
    QLineEdit* priKeyPathEdit;
    // Spelled `imgkpri`, while the save button beside it is `imgkpriv`. The slot
    // on_imgkpriBrowseBtn_clicked uses the same spelling; changing just one of the two still
    // compiles, but the button then does nothing.
    QPushButton* imgkpriBrowseBtn;
    QPushButton* imgkprivSaveBtn;
    QWidget* tabGenaeskey;
    QHBoxLayout* horizontalLayout_7;
    // Label numbers follow no reading order, so find a label by the field declared next to it:
    // this one stands by aeskeyCombo, far from label_53.
    QLabel* label_54;
    QComboBox* aeskeyCombo;
    QPushButton* aeskeySaveBtn;
    QSpacerItem* horizontalSpacer_4;

    QTabWidget* tabWidgetDoubleLine;
    QWidget* tabGencert;
    QGridLayout* gridLayout_3;
    QLabel* label_4;
    QLineEdit* rootkeyEdit;
    QPushButton* rootkeyBrowseBtn;
    QLabel* label_6;
    // The order of the entries carries meaning: the certificate slot uses the index as the cid and
    // ignores the text. Sorting the entries or inserting one would change the cid written for an
    // unchanged choice.
    QComboBox* cidCombo;
    QLabel* label_5;
    QLineEdit* imagekeyEdit;
    QPushButton* imagekeyBrowseBtn;
    QPushButton* certSaveBtn;
    QWidget* tabGenburnimage;
    QGridLayout* gridLayout;
    QLabel* label_7;
    QLineEdit* imagefileEdit;
    QPushButton* burnimageBrowseBtn;
    QLabel* label_8;
    // The save slot also writes to this field: a value below the minimum is replaced with 4096.
    QLineEdit* flasherasesizeEdit;
    // Switches pagesizeEdit and pagespblockEdit on and off, and decides whether the save slot
    // reads them at all.
    QCheckBox* spinandCheck;
    QLabel* label_20;
    QLineEdit* pagesizeEdit;
    QLabel* label_21;
    QLineEdit* pagespblockEdit;
    QPushButton* burnimageSaveBtn;

    QTabWidget* tabWidgetQuadLine;
    QWidget* tabEncimage;
    QGridLayout* gridLayout_4;
    QLabel* label_9;
    QLineEdit* enckeyEdit;
    QPushButton* enckeyBrowseBtn;
    QLabel* label_10;
    QLineEdit* ivfileEdit;
    QPushButton* ivfileBrowseBtn;
    QPushButton* encSaveBtn;
    QLabel* label_11;
    QLineEdit* filetoencEdit;
    QPushButton* filetoencBrowseBtn;
    QLabel* label_12;
    // May stay empty, unlike the other three inputs of the encryption page, because just a signed
    // image needs this key.
    QLineEdit* opimgkeyEdit;
    QPushButton* opimgkeyBrowseBtn;
    QWidget* tabSignimage;
    QGridLayout* gridLayout_5;
    QLabel* label_15;
    QLineEdit* certkeyEdit;
    QPushButton* certkeyBrowseBtn;
    QLabel* label_13;
    QLineEdit* signimgkeyEdit;
    QPushButton* signimgkeyBrowseBtn;
    QPushButton* signSaveBtn;
    QLabel* label_14;
    QLineEdit* filetosignEdit;
    QPushButton* filetosignBrowseBtn;
    QLabel* label_16;
    QLineEdit* openckeyEdit;
    QPushButton* openckeyBrowseBtn;
    QWidget* tabGenrotkpub;
    QGridLayout* gridLayout_6;
    QLabel* label_17;
    QLineEdit* rootprikeyEdit;
    QPushButton* rootprikeyBrowseBtn;
    QLabel* label_18;
    QLineEdit* outputpubkeyEdit;
    QPushButton* pubkeySelectBtn;
    QPushButton* rotkpubGenBtn;
    QLabel* label_19;
    QLineEdit* outputkeyhashEdit;
    QPushButton* keyhashSelectBtn;

    QTabWidget* tabWidgetPreHeader;
    QWidget* tabPreHeaderMain;
    QVBoxLayout* verticalLayout_3;
    QGroupBox* inputGroupBox;
    QHBoxLayout* horizontalLayout_2;
    QLineEdit* filepathEdit;
    QPushButton* selectfileBtn;
    QSpacerItem* verticalSpacer;
    QGroupBox* mainGroupBox;
    QVBoxLayout* verticalLayout_2;
    QGridLayout* mainGridLayout;
    QLabel* label_22;
    QLineEdit* loadaddrEdit;
    QCheckBox* crcCheck;
    QCheckBox* qspiCheck;
    QLabel* label_23;
    QComboBox* storageCombo;
    QPushButton* outputBtn;
    QGroupBox* mainspiGroupBox;
    QHBoxLayout* horizontalLayout_5;
    QLabel* label_24;
    QLineEdit* spiclkEdit;
    QLabel* label_25;
    QLineEdit* spieraseEdit;
    QLabel* label_26;
    QLineEdit* spisampledelayEdit;

    QWidget* tabSpiConfig;
    QVBoxLayout* verticalLayout_4;
    QGroupBox* spiGroupBox;
    QGridLayout* gridLayout_2;
    QLabel* label_29;
    QLineEdit* rstaEdit;
    QLabel* label_28;
    QLineEdit* wstaEdit;
    QLabel* label_30;
    QLineEdit* snfregEdit;
    QLabel* label_27;
    QLineEdit* qebitEdit;
    QLabel* label_32;
    QLineEdit* qriEdit;
    QLabel* label_31;
    QLineEdit* qinsEdit;
    QLabel* label_58;
    QLineEdit* qspiaddrEdit;
    QLabel* label_57;
    QLineEdit* dummycycleEdit;
    QLabel* label_56;
    QLineEdit* qspidataEdit;
    QGroupBox* badblockGroupBox;
    QHBoxLayout* horizontalLayout_6;
    QLabel* label_33;
    QGridLayout* blockGridLayout;
    QLabel* label_34;
    QLabel* label_35;
    QLabel* label_36;
    QLabel* label_37;
    QLineEdit* snblock1Edit;
    QLineEdit* snblock2Edit;
    QLineEdit* snblock3Edit;
    QLineEdit* snblock4Edit;
    QLabel* label_38;
    QLabel* label_39;
    QLabel* label_40;
    QLabel* label_41;
    QLineEdit* snblock5Edit;
    QLineEdit* snblock6Edit;
    QLineEdit* snblock7Edit;
    QLineEdit* snblock8Edit;

    QWidget* tabEmmcAndPLL;
    QVBoxLayout* verticalLayout_5;
    QGroupBox* emmcGroupBox;
    QGridLayout* gridLayout_7;
    QLabel* label_42;
    QLineEdit* emmclkEdit;
    QLabel* label_43;
    QLineEdit* drvdelayEdit;
    QCheckBox* clkdrvdivCheck;
    QCheckBox* clkdivCheck;
    QLabel* label_45;
    QLineEdit* emmcbusEdit;
    QLabel* label_44;
    QLineEdit* sampledelayEdit;
    QLabel* label_55;
    QComboBox* emmcspeedmodeCombo;
    QGroupBox* pllGroupBox;
    QGridLayout* gridLayout_8;
    QLabel* label_48;
    QLineEdit* ahbregEdit;
    QLabel* label_50;
    QLineEdit* cpuregEdit;
    QLabel* label_47;
    QLineEdit* busregEdit;
    QLabel* label_49;
    QLineEdit* pllondelayEdit;
    QLabel* label_46;
    QLineEdit* plloffdelayEdit;
    QLabel* label_51;
    QLineEdit* ehseSrcEdit;
    QLabel* label_52;
    QLineEdit* ehseDivEdit;
    QLabel* label_53;
    QLineEdit* efuseEdit;

    // Builds the form on `window`, sets its texts and connects the window's
    // on_<object>_<signal> slots by name.
    void setupUi(QMainWindow* window);
    // Works through the member pointers, so it may run only after setupUi has created the widgets.
    // By Qt's convention for forms it sets texts alone, which lets it run again after a language
    // change without rebuilding anything.
    void retranslateUi(QMainWindow* window);

  private:
    // These four helpers take no window, so whatever parent widget they need has to come from the
    // members, and must exist before they are called.
    void setupSingleLineTabs();
    void setupDoubleLineTabs();
    void setupQuadLineTabs();
    void setupPreHeaderTabs();
};

} // namespace Ui

/*
 * Builds the main window's widgets and layouts in code and gives them their texts. setupUi() makes
 * the central widget and its vertical layout, then runs four setup methods, each of which adds one
 * tab widget below the previous one. The widgets are created without words; retranslateUi()
 * supplies titles, labels, tool tips and default values once the whole tree exists. Named items
 * carry their member's name as object name, and both slot connection and findChild() depend on
 * that name. Slots are connected last, so nothing done here reaches the window's handlers.
 */
#include "mainwindow_form.h"

#include "format/boot_config.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace Ui {
namespace {

// Creates an item under `parent` (none for a page or a nested layout) and
// gives it the object name of the form member that holds it.
template <typename T> void createNamed(T*& member, QWidget* parent, const char* name) {
    // A layout constructed with a widget as parent installs itself on that widget, so creating a
    // page's layout is also what attaches it to the page. T comes from the member's declared type,
    // which therefore decides the class of the item made.
    member = new T(parent);
    member->setObjectName(QString::fromLatin1(name));
}
// #member turns the argument into the object name: FORM_ITEM(randomSaveBtn, tabGenrandom) names
// the button "randomSaveBtn", and on_randomSaveBtn_clicked() is matched to it. Renaming a member
// without renaming its slot still compiles but leaves the button unconnected.
#define FORM_ITEM(member, parent) createNamed(member, parent, #member)

// A spacer is no QObject and has no object name, so it is made here and not through FORM_ITEM. The
// caller must pass it to a layout's addItem(), which takes ownership. The Expanding policy lets it
// absorb spare width; vertically, `height` is a lower bound.
QSpacerItem* horizontalSpacerItem(int width, int height) {
    return new QSpacerItem(width, height, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void setPolicy(QWidget* widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical) {
    QSizePolicy policy(horizontal, vertical);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    // The new policy object starts with this flag off and replaces the widget's whole policy, so
    // the flag is carried over from the old one. Otherwise a widget whose height depends on its
    // width would lose that behaviour.
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}

// The context "MainWindow" is also the one used by the window class's own tr(), so one catalogue
// entry serves a text that both translate, such as the title. Without a matching translation the
// source text comes back unchanged.
QString tr(const char* text) {
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

// Must run once per form object, since a second run would overwrite the member pointers with new
// items. The steps depend on each other: pages are filled first, then the texts look up tabs by
// page and fields by name, and the slots are connected to the finished tree.
void MainWindow::setupUi(QMainWindow* window) {
    // A name that the caller has already given the window is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QString::fromLatin1("MainWindow"));
    window->resize(800, 768);
    setPolicy(window, QSizePolicy::Preferred, QSizePolicy::Fixed);
    window->setMinimumSize(QSize(800, 0));
    // 16777215 is Qt's largest widget size, so the width has no real upper limit, while the height
    // stops at 768. Together with the minimum above, the user can widen the window from 800 but
    // not make it taller than it starts.
    window->setMaximumSize(QSize(16777215, 768));

    FORM_ITEM(centralwidget, window);
    FORM_ITEM(verticalLayout, centralwidget);

    // Each of these four calls appends its tab widget to verticalLayout, so their order is the
    // order from top to bottom in the window. centralwidget and verticalLayout must exist before
    // the first one.
    setupSingleLineTabs();
    setupDoubleLineTabs();
    setupQuadLineTabs();
    setupPreHeaderTabs();

    window->setCentralWidget(centralwidget);
    // Needs the pages to be in their tab widgets already: titles are set through indexOf(), and a
    // field that did not yet have the window as an ancestor would not be found by findChild().
    retranslateUi(window);

    tabWidgetSingleLine->setCurrentIndex(0);
    tabWidgetDoubleLine->setCurrentIndex(0);
    tabWidgetQuadLine->setCurrentIndex(0);
    tabWidgetPreHeader->setCurrentIndex(0);

    // Looks through the window's children for names that match its slots, so an item created or
    // named after this line gets no slot. MainWindow::fillComboBoxes() adds the combo entries
    // after it, which is why the first storage entry does run its slot.
    QMetaObject::connectSlotsByName(window);
}

// Pages are parentless while they are filled, so each page's own Tab order is
// the order in which its widgets are created here; the tab widget adopts the
// finished page.
void MainWindow::setupSingleLineTabs() {
    FORM_ITEM(tabWidgetSingleLine, centralwidget);
    // With a Preferred height this tab widget leaves the window's spare height to those that ask
    // to expand, such as tabWidgetQuadLine. tabWidgetDoubleLine is set up in the same way.
    setPolicy(tabWidgetSingleLine, QSizePolicy::Expanding, QSizePolicy::Preferred);

    FORM_ITEM(tabGenrandom, nullptr);
    FORM_ITEM(horizontalLayout, tabGenrandom);
    FORM_ITEM(label, tabGenrandom);
    horizontalLayout->addWidget(label);
    FORM_ITEM(randomCountEdit, tabGenrandom);
    // A line edit expands sideways by default. With Minimum it does not compete for spare width,
    // so the two spacers at the end of the row collect that width and the controls stay together
    // at the left.
    setPolicy(randomCountEdit, QSizePolicy::Minimum, QSizePolicy::Fixed);
    horizontalLayout->addWidget(randomCountEdit);
    FORM_ITEM(randomSaveBtn, tabGenrandom);
    horizontalLayout->addWidget(randomSaveBtn);
    FORM_ITEM(genivBtn, tabGenrandom);
    horizontalLayout->addWidget(genivBtn);
    horizontalSpacer = horizontalSpacerItem(40, 20);
    horizontalLayout->addItem(horizontalSpacer);
    horizontalSpacer_2 = horizontalSpacerItem(40, 20);
    horizontalLayout->addItem(horizontalSpacer_2);
    // The title is empty for now; retranslateUi() finds the tab again by its page and names it.
    // The other addTab() calls below work the same way, so a new page needs a setTabText() there
    // too.
    tabWidgetSingleLine->addTab(tabGenrandom, QString());

    FORM_ITEM(tabGenrsakey, nullptr);
    FORM_ITEM(horizontalLayout_3, tabGenrsakey);
    FORM_ITEM(label_2, tabGenrsakey);
    horizontalLayout_3->addWidget(label_2);
    // Left without entries: MainWindow::fillComboBoxes() adds "3" and "65537" after setupUi() has
    // returned. The other combo boxes of the form are filled there as well.
    FORM_ITEM(rsakeyCombo, tabGenrsakey);
    horizontalLayout_3->addWidget(rsakeyCombo);
    FORM_ITEM(rsakeySaveBtn, tabGenrsakey);
    horizontalLayout_3->addWidget(rsakeySaveBtn);
    horizontalSpacer_3 = horizontalSpacerItem(40, 20);
    horizontalLayout_3->addItem(horizontalSpacer_3);
    tabWidgetSingleLine->addTab(tabGenrsakey, QString());

    FORM_ITEM(tabGenimgkpriv, nullptr);
    FORM_ITEM(horizontalLayout_4, tabGenimgkpriv);
    FORM_ITEM(label_3, tabGenimgkpriv);
    horizontalLayout_4->addWidget(label_3);
    // Keeps the default expanding width, and this page has no spacer, so the path field gets the
    // spare width of the row.
    FORM_ITEM(priKeyPathEdit, tabGenimgkpriv);
    horizontalLayout_4->addWidget(priKeyPathEdit);
    FORM_ITEM(imgkpriBrowseBtn, tabGenimgkpriv);
    horizontalLayout_4->addWidget(imgkpriBrowseBtn);
    FORM_ITEM(imgkprivSaveBtn, tabGenimgkpriv);
    horizontalLayout_4->addWidget(imgkprivSaveBtn);
    tabWidgetSingleLine->addTab(tabGenimgkpriv, QString());

    FORM_ITEM(tabGenaeskey, nullptr);
    FORM_ITEM(horizontalLayout_7, tabGenaeskey);
    FORM_ITEM(label_54, tabGenaeskey);
    horizontalLayout_7->addWidget(label_54);
    FORM_ITEM(aeskeyCombo, tabGenaeskey);
    horizontalLayout_7->addWidget(aeskeyCombo);
    FORM_ITEM(aeskeySaveBtn, tabGenaeskey);
    horizontalLayout_7->addWidget(aeskeySaveBtn);
    // 466 is only the preferred width: an Expanding spacer may shrink below it when the row has
    // less room.
    horizontalSpacer_4 = horizontalSpacerItem(466, 20);
    horizontalLayout_7->addItem(horizontalSpacer_4);
    tabWidgetSingleLine->addTab(tabGenaeskey, QString());

    verticalLayout->addWidget(tabWidgetSingleLine);
}

// Both pages place their items in explicit grid cells, so the order of creation does not affect
// the picture, only the Tab order. On the gencert page Tab goes through rootkeyEdit, cidCombo,
// imagekeyEdit and the save button, and reaches the Browse buttons last.
void MainWindow::setupDoubleLineTabs() {
    FORM_ITEM(tabWidgetDoubleLine, centralwidget);
    setPolicy(tabWidgetDoubleLine, QSizePolicy::Expanding, QSizePolicy::Preferred);

    FORM_ITEM(tabGencert, nullptr);
    FORM_ITEM(gridLayout_3, tabGencert);
    FORM_ITEM(label_4, tabGencert);
    gridLayout_3->addWidget(label_4, 0, 0);
    FORM_ITEM(rootkeyEdit, tabGencert);
    gridLayout_3->addWidget(rootkeyEdit, 0, 1);
    FORM_ITEM(label_6, tabGencert);
    gridLayout_3->addWidget(label_6, 0, 3);
    FORM_ITEM(cidCombo, tabGencert);
    gridLayout_3->addWidget(cidCombo, 0, 4);
    FORM_ITEM(label_5, tabGencert);
    gridLayout_3->addWidget(label_5, 1, 0);
    FORM_ITEM(imagekeyEdit, tabGencert);
    gridLayout_3->addWidget(imagekeyEdit, 1, 1);
    FORM_ITEM(certSaveBtn, tabGencert);
    // Row 1, column 3, one row high and two columns wide: the button fills the space under label_6
    // and cidCombo.
    gridLayout_3->addWidget(certSaveBtn, 1, 3, 1, 2);
    FORM_ITEM(rootkeyBrowseBtn, tabGencert);
    gridLayout_3->addWidget(rootkeyBrowseBtn, 0, 2);
    FORM_ITEM(imagekeyBrowseBtn, tabGencert);
    gridLayout_3->addWidget(imagekeyBrowseBtn, 1, 2);
    tabWidgetDoubleLine->addTab(tabGencert, QString());

    FORM_ITEM(tabGenburnimage, nullptr);
    FORM_ITEM(gridLayout, tabGenburnimage);
    FORM_ITEM(label_20, tabGenburnimage);
    gridLayout->addWidget(label_20, 1, 4);
    FORM_ITEM(pagesizeEdit, tabGenburnimage);
    // Starts disabled, as does pagespblockEdit below. Both still get their default texts in
    // retranslateUi(), since setText() also works on a disabled field. Tab skips them while they
    // are disabled.
    pagesizeEdit->setEnabled(false);
    gridLayout->addWidget(pagesizeEdit, 1, 5);
    FORM_ITEM(burnimageBrowseBtn, tabGenburnimage);
    gridLayout->addWidget(burnimageBrowseBtn, 0, 9);
    FORM_ITEM(label_7, tabGenburnimage);
    gridLayout->addWidget(label_7, 0, 0);
    FORM_ITEM(imagefileEdit, tabGenburnimage);
    // Eight columns wide from column 1, that is columns 1 to 8, which leaves column 9 to the
    // Browse button. The small items of row 1 are spread out under this span; only columns 2 and 8
    // are free there, so a wider row needs a new span and button column.
    gridLayout->addWidget(imagefileEdit, 0, 1, 1, 8);
    FORM_ITEM(label_8, tabGenburnimage);
    gridLayout->addWidget(label_8, 1, 0);
    FORM_ITEM(flasherasesizeEdit, tabGenburnimage);
    gridLayout->addWidget(flasherasesizeEdit, 1, 1);
    FORM_ITEM(spinandCheck, tabGenburnimage);
    gridLayout->addWidget(spinandCheck, 1, 3);
    FORM_ITEM(label_21, tabGenburnimage);
    gridLayout->addWidget(label_21, 1, 6);
    FORM_ITEM(pagespblockEdit, tabGenburnimage);
    pagespblockEdit->setEnabled(false);
    gridLayout->addWidget(pagespblockEdit, 1, 7);
    FORM_ITEM(burnimageSaveBtn, tabGenburnimage);
    gridLayout->addWidget(burnimageSaveBtn, 1, 9);
    tabWidgetDoubleLine->addTab(tabGenburnimage, QString());

    verticalLayout->addWidget(tabWidgetDoubleLine);
}

// The three pages share one pattern: a row for each path, with the label, the field and its
// selection button in columns 0 to 2, and the button that starts the work in column 3. The lines
// are not in row order, and that order sets how Tab moves.
void MainWindow::setupQuadLineTabs() {
    FORM_ITEM(tabWidgetQuadLine, centralwidget);
    setPolicy(tabWidgetQuadLine, QSizePolicy::Expanding, QSizePolicy::Expanding);

    FORM_ITEM(tabEncimage, nullptr);
    FORM_ITEM(gridLayout_4, tabEncimage);
    FORM_ITEM(label_9, tabEncimage);
    gridLayout_4->addWidget(label_9, 0, 0);
    FORM_ITEM(enckeyEdit, tabEncimage);
    gridLayout_4->addWidget(enckeyEdit, 0, 1);
    // Row 2 is made before row 1, so Tab goes from the encryption key to the file to encrypt and
    // only then to the IV file.
    FORM_ITEM(label_11, tabEncimage);
    gridLayout_4->addWidget(label_11, 2, 0);
    FORM_ITEM(filetoencEdit, tabEncimage);
    gridLayout_4->addWidget(filetoencEdit, 2, 1);
    FORM_ITEM(label_10, tabEncimage);
    gridLayout_4->addWidget(label_10, 1, 0);
    FORM_ITEM(ivfileEdit, tabEncimage);
    gridLayout_4->addWidget(ivfileEdit, 1, 1);
    FORM_ITEM(label_12, tabEncimage);
    gridLayout_4->addWidget(label_12, 3, 0);
    FORM_ITEM(opimgkeyEdit, tabEncimage);
    gridLayout_4->addWidget(opimgkeyEdit, 3, 1);
    FORM_ITEM(encSaveBtn, tabEncimage);
    // Starts at row 1 and spans two rows, so beside rows 0 to 3 the button sits level with their
    // middle. signSaveBtn on the next page is placed in the same way.
    gridLayout_4->addWidget(encSaveBtn, 1, 3, 2, 1);
    FORM_ITEM(enckeyBrowseBtn, tabEncimage);
    gridLayout_4->addWidget(enckeyBrowseBtn, 0, 2);
    FORM_ITEM(ivfileBrowseBtn, tabEncimage);
    gridLayout_4->addWidget(ivfileBrowseBtn, 1, 2);
    FORM_ITEM(filetoencBrowseBtn, tabEncimage);
    gridLayout_4->addWidget(filetoencBrowseBtn, 2, 2);
    FORM_ITEM(opimgkeyBrowseBtn, tabEncimage);
    gridLayout_4->addWidget(opimgkeyBrowseBtn, 3, 2);
    tabWidgetQuadLine->addTab(tabEncimage, QString());

    FORM_ITEM(tabSignimage, nullptr);
    FORM_ITEM(gridLayout_5, tabSignimage);
    FORM_ITEM(label_14, tabSignimage);
    gridLayout_5->addWidget(label_14, 2, 0);
    // Tab enters the page here, in row 2. It then reaches the save button, the image key in row 1,
    // the certificate in row 0, the encryption key in row 3, and last the Browse buttons from top
    // to bottom. Sorting these lines by row would change that path.
    FORM_ITEM(filetosignEdit, tabSignimage);
    gridLayout_5->addWidget(filetosignEdit, 2, 1);
    FORM_ITEM(signSaveBtn, tabSignimage);
    gridLayout_5->addWidget(signSaveBtn, 1, 3, 2, 1);
    FORM_ITEM(label_13, tabSignimage);
    gridLayout_5->addWidget(label_13, 1, 0);
    FORM_ITEM(signimgkeyEdit, tabSignimage);
    gridLayout_5->addWidget(signimgkeyEdit, 1, 1);
    FORM_ITEM(label_15, tabSignimage);
    gridLayout_5->addWidget(label_15, 0, 0);
    FORM_ITEM(certkeyEdit, tabSignimage);
    gridLayout_5->addWidget(certkeyEdit, 0, 1);
    FORM_ITEM(label_16, tabSignimage);
    gridLayout_5->addWidget(label_16, 3, 0);
    FORM_ITEM(openckeyEdit, tabSignimage);
    gridLayout_5->addWidget(openckeyEdit, 3, 1);
    FORM_ITEM(certkeyBrowseBtn, tabSignimage);
    gridLayout_5->addWidget(certkeyBrowseBtn, 0, 2);
    FORM_ITEM(signimgkeyBrowseBtn, tabSignimage);
    gridLayout_5->addWidget(signimgkeyBrowseBtn, 1, 2);
    FORM_ITEM(filetosignBrowseBtn, tabSignimage);
    gridLayout_5->addWidget(filetosignBrowseBtn, 2, 2);
    FORM_ITEM(openckeyBrowseBtn, tabSignimage);
    gridLayout_5->addWidget(openckeyBrowseBtn, 3, 2);
    tabWidgetQuadLine->addTab(tabSignimage, QString());

    FORM_ITEM(tabGenrotkpub, nullptr);
    FORM_ITEM(gridLayout_6, tabGenrotkpub);
    FORM_ITEM(label_19, tabGenrotkpub);
    gridLayout_6->addWidget(label_19, 2, 0);
    // The first field made, so Tab starts at the hash path in row 2, goes on to the root key in
    // row 0, then to the Generate button and the public key path, both in row 1.
    FORM_ITEM(outputkeyhashEdit, tabGenrotkpub);
    gridLayout_6->addWidget(outputkeyhashEdit, 2, 1);
    FORM_ITEM(label_17, tabGenrotkpub);
    gridLayout_6->addWidget(label_17, 0, 0);
    FORM_ITEM(rootprikeyEdit, tabGenrotkpub);
    gridLayout_6->addWidget(rootprikeyEdit, 0, 1);
    FORM_ITEM(rotkpubGenBtn, tabGenrotkpub);
    // With only three rows, row 1 is the middle one, so this button needs no row span.
    gridLayout_6->addWidget(rotkpubGenBtn, 1, 3);
    FORM_ITEM(label_18, tabGenrotkpub);
    gridLayout_6->addWidget(label_18, 1, 0);
    FORM_ITEM(outputpubkeyEdit, tabGenrotkpub);
    gridLayout_6->addWidget(outputpubkeyEdit, 1, 1);
    FORM_ITEM(rootprikeyBrowseBtn, tabGenrotkpub);
    gridLayout_6->addWidget(rootprikeyBrowseBtn, 0, 2);
    FORM_ITEM(pubkeySelectBtn, tabGenrotkpub);
    gridLayout_6->addWidget(pubkeySelectBtn, 1, 2);
    FORM_ITEM(keyhashSelectBtn, tabGenrotkpub);
    gridLayout_6->addWidget(keyhashSelectBtn, 2, 2);
    tabWidgetQuadLine->addTab(tabGenrotkpub, QString());

    verticalLayout->addWidget(tabWidgetQuadLine);
}

// Fills three pages. The three SPI fields of the first page and the whole QSPI, bad block and eMMC
// groups start disabled, and a handler has to enable them before the user can type there. The file
// path, the load address and the PLL group are usable from the start.
void MainWindow::setupPreHeaderTabs() {
    // No setPolicy() call follows, so this tab widget keeps the size policy that Qt gives it by
    // default.
    FORM_ITEM(tabWidgetPreHeader, centralwidget);

    FORM_ITEM(tabPreHeaderMain, nullptr);
    FORM_ITEM(verticalLayout_3, tabPreHeaderMain);
    FORM_ITEM(inputGroupBox, tabPreHeaderMain);
    setPolicy(inputGroupBox, QSizePolicy::Preferred, QSizePolicy::Minimum);
    FORM_ITEM(horizontalLayout_2, inputGroupBox);
    FORM_ITEM(filepathEdit, inputGroupBox);
    horizontalLayout_2->addWidget(filepathEdit);
    FORM_ITEM(selectfileBtn, inputGroupBox);
    horizontalLayout_2->addWidget(selectfileBtn);
    verticalLayout_3->addWidget(inputGroupBox);
    // This spacer expands sideways like the others. In a vertical layout it matters for its
    // height, which keeps a gap of at least 40 pixels between the input box and the main box.
    verticalSpacer = horizontalSpacerItem(20, 40);
    verticalLayout_3->addItem(verticalSpacer);

    FORM_ITEM(mainGroupBox, tabPreHeaderMain);
    FORM_ITEM(verticalLayout_2, mainGroupBox);
    // A nested layout, without a parent until addLayout() below hands it to verticalLayout_2.
    // Given mainGroupBox as parent, it would try to become the layout of that box, which
    // verticalLayout_2 already is. Its widgets therefore name mainGroupBox as their parent
    // themselves.
    FORM_ITEM(mainGridLayout, nullptr);
    FORM_ITEM(qspiCheck, mainGroupBox);
    mainGridLayout->addWidget(qspiCheck, 0, 3);
    FORM_ITEM(crcCheck, mainGroupBox);
    mainGridLayout->addWidget(crcCheck, 0, 2);
    FORM_ITEM(label_23, mainGroupBox);
    mainGridLayout->addWidget(label_23, 1, 0);
    FORM_ITEM(storageCombo, mainGroupBox);
    mainGridLayout->addWidget(storageCombo, 1, 1);
    FORM_ITEM(label_22, mainGroupBox);
    mainGridLayout->addWidget(label_22, 0, 0);
    FORM_ITEM(loadaddrEdit, mainGroupBox);
    // A line edit accepts dropped text by default. That is switched off here and for other value
    // fields below, while path fields such as filepathEdit keep it.
    loadaddrEdit->setAcceptDrops(false);
    mainGridLayout->addWidget(loadaddrEdit, 0, 1);
    FORM_ITEM(outputBtn, mainGroupBox);
    // Two columns wide, so the button lies under both check boxes of row 0.
    mainGridLayout->addWidget(outputBtn, 1, 2, 1, 2);
    verticalLayout_2->addLayout(mainGridLayout);

    FORM_ITEM(mainspiGroupBox, mainGroupBox);
    FORM_ITEM(horizontalLayout_5, mainspiGroupBox);
    FORM_ITEM(label_24, mainspiGroupBox);
    horizontalLayout_5->addWidget(label_24);
    FORM_ITEM(spiclkEdit, mainspiGroupBox);
    // The three SPI fields are disabled one by one, whereas spiGroupBox, badblockGroupBox and
    // emmcGroupBox are disabled as a whole. Enabling mainspiGroupBox therefore has no effect on
    // them: each needs its own setEnabled(true).
    spiclkEdit->setEnabled(false);
    spiclkEdit->setAcceptDrops(false);
    horizontalLayout_5->addWidget(spiclkEdit);
    FORM_ITEM(label_25, mainspiGroupBox);
    horizontalLayout_5->addWidget(label_25);
    FORM_ITEM(spieraseEdit, mainspiGroupBox);
    spieraseEdit->setEnabled(false);
    spieraseEdit->setAcceptDrops(false);
    horizontalLayout_5->addWidget(spieraseEdit);
    FORM_ITEM(label_26, mainspiGroupBox);
    horizontalLayout_5->addWidget(label_26);
    FORM_ITEM(spisampledelayEdit, mainspiGroupBox);
    spisampledelayEdit->setEnabled(false);
    spisampledelayEdit->setAcceptDrops(false);
    horizontalLayout_5->addWidget(spisampledelayEdit);
    verticalLayout_2->addWidget(mainspiGroupBox);
    verticalLayout_3->addWidget(mainGroupBox);
    tabWidgetPreHeader->addTab(tabPreHeaderMain, QString());

    // The line edits of the two group boxes are created in the order the
    // pre-header lists their values; code that walks the group boxes'
    // children relies on it.
    FORM_ITEM(tabSpiConfig, nullptr);
    FORM_ITEM(verticalLayout_4, tabSpiConfig);
    FORM_ITEM(spiGroupBox, tabSpiConfig);
    // Disabling the box disables its children without touching their own flags, so a single
    // setEnabled(true) on the box brings its fields back together.
    spiGroupBox->setEnabled(false);
    FORM_ITEM(gridLayout_2, spiGroupBox);
    // One label and field pair of a grid, used by the three tables below. The pointers are
    // references to the form's members because the tables are built before the widgets exist:
    // createNamed() sets the member through the reference, where a copied pointer would leave the
    // member itself unset.
    struct GridField {
        QLabel*& label;
        // Written out as text because FORM_ITEM in a loop would name the widget after its
        // argument, "f.label".
        const char* labelName;
        QLineEdit*& edit;
        // Must equal the member's name. retranslateUi() looks up fields by this text, and the
        // compiler does not compare the two.
        const char* editName;
        // The cell of the label. The loop that reads the table decides where the field goes: to
        // the right of the label in the QSPI and PLL grids, below it in the bad block grid.
        int row;
        int column;
    };
    // A line edit added to this table also gets the number validator and the limit of 4
    // characters, because MainWindow::installValidators() applies them to each line edit it finds
    // in spiGroupBox.
    const GridField qspiFields[] = {
        {label_29, "label_29", rstaEdit, "rstaEdit", 0, 0},
        {label_28, "label_28", wstaEdit, "wstaEdit", 0, 2},
        {label_30, "label_30", snfregEdit, "snfregEdit", 1, 0},
        {label_27, "label_27", qebitEdit, "qebitEdit", 1, 2},
        {label_32, "label_32", qriEdit, "qriEdit", 2, 0},
        {label_31, "label_31", qinsEdit, "qinsEdit", 2, 2},
        {label_58, "label_58", qspiaddrEdit, "qspiaddrEdit", 3, 0},
        {label_57, "label_57", dummycycleEdit, "dummycycleEdit", 3, 2},
        {label_56, "label_56", qspidataEdit, "qspidataEdit", 4, 0},
    };
    for (const GridField& f : qspiFields) {
        createNamed(f.label, spiGroupBox, f.labelName);
        gridLayout_2->addWidget(f.label, f.row, f.column);
        createNamed(f.edit, spiGroupBox, f.editName);
        f.edit->setAcceptDrops(false);
        // The field takes the column after its label: wstaEdit, listed with column 2, lands in
        // column 3. Labels therefore use columns 0 and 2; a label listed in column 1 would share a
        // cell with a field.
        gridLayout_2->addWidget(f.edit, f.row, f.column + 1);
    }
    verticalLayout_4->addWidget(spiGroupBox);

    // installValidators() searches this box for line edits too, but allows them 10 characters,
    // which fits "0xFFFFFFFF".
    FORM_ITEM(badblockGroupBox, tabSpiConfig);
    badblockGroupBox->setEnabled(false);
    FORM_ITEM(horizontalLayout_6, badblockGroupBox);
    FORM_ITEM(label_33, badblockGroupBox);
    horizontalLayout_6->addWidget(label_33);
    // Handed to horizontalLayout_6 after it is filled, so the grid of blocks stands to the right
    // of label_33.
    FORM_ITEM(blockGridLayout, nullptr);
    // Rows 1 and 2 and column 0 stay empty: each row of four fields sits
    // right under its four index labels.
    const GridField blockFields[] = {
        {label_34, "label_34", snblock1Edit, "snblock1Edit", 0, 1},
        {label_35, "label_35", snblock2Edit, "snblock2Edit", 0, 2},
        {label_36, "label_36", snblock3Edit, "snblock3Edit", 0, 3},
        {label_37, "label_37", snblock4Edit, "snblock4Edit", 0, 4},
        {label_38, "label_38", snblock5Edit, "snblock5Edit", 4, 1},
        {label_39, "label_39", snblock6Edit, "snblock6Edit", 4, 2},
        {label_40, "label_40", snblock7Edit, "snblock7Edit", 4, 3},
        {label_41, "label_41", snblock8Edit, "snblock8Edit", 4, 4},
    };
    // The labels are made before the fields. Code that collects the line edits sees only the order
    // among the fields, so the position of the labels does not disturb it.
    for (const GridField& f : blockFields) {
        createNamed(f.label, badblockGroupBox, f.labelName);
        blockGridLayout->addWidget(f.label, f.row, f.column);
    }
    // The entries run from snblock1Edit to snblock8Edit, and the fields become children in that
    // order. For example, snblock6Edit is the sixth, and with its label in row 4, column 2, the
    // field goes to row 5, column 2.
    for (const GridField& f : blockFields) {
        createNamed(f.edit, badblockGroupBox, f.editName);
        f.edit->setAcceptDrops(false);
        // Index labels sit in rows 0 and 4, their fields in rows 3 and 5.
        blockGridLayout->addWidget(f.edit, f.row == 0 ? 3 : 5, f.column);
    }
    horizontalLayout_6->addLayout(blockGridLayout);
    verticalLayout_4->addWidget(badblockGroupBox);
    tabWidgetPreHeader->addTab(tabSpiConfig, QString());

    FORM_ITEM(tabEmmcAndPLL, nullptr);
    FORM_ITEM(verticalLayout_5, tabEmmcAndPLL);
    FORM_ITEM(emmcGroupBox, tabEmmcAndPLL);
    emmcGroupBox->setEnabled(false);
    // Columns 0 to 3 hold two pairs of label and field in each of the two rows; the check boxes
    // and the speed mode stand in columns 5 to 7.
    FORM_ITEM(gridLayout_7, emmcGroupBox);
    FORM_ITEM(label_42, emmcGroupBox);
    gridLayout_7->addWidget(label_42, 0, 0);
    FORM_ITEM(emmclkEdit, emmcGroupBox);
    emmclkEdit->setAcceptDrops(false);
    gridLayout_7->addWidget(emmclkEdit, 0, 1);
    FORM_ITEM(label_43, emmcGroupBox);
    gridLayout_7->addWidget(label_43, 0, 2);
    FORM_ITEM(drvdelayEdit, emmcGroupBox);
    drvdelayEdit->setAcceptDrops(false);
    gridLayout_7->addWidget(drvdelayEdit, 0, 3);
    FORM_ITEM(label_45, emmcGroupBox);
    gridLayout_7->addWidget(label_45, 1, 0);
    FORM_ITEM(emmcbusEdit, emmcGroupBox);
    emmcbusEdit->setAcceptDrops(false);
    gridLayout_7->addWidget(emmcbusEdit, 1, 1);
    FORM_ITEM(label_44, emmcGroupBox);
    gridLayout_7->addWidget(label_44, 1, 2);
    FORM_ITEM(sampledelayEdit, emmcGroupBox);
    gridLayout_7->addWidget(sampledelayEdit, 1, 3);
    FORM_ITEM(clkdivCheck, emmcGroupBox);
    gridLayout_7->addWidget(clkdivCheck, 0, 7);
    FORM_ITEM(label_55, emmcGroupBox);
    gridLayout_7->addWidget(label_55, 1, 5, 1, 2);
    // Stays empty until fillComboBoxes() adds the speed mode names in the order of the values they
    // stand for. Sorting the entries or inserting one between them would break the match between
    // index and value.
    FORM_ITEM(emmcspeedmodeCombo, emmcGroupBox);
    gridLayout_7->addWidget(emmcspeedmodeCombo, 1, 7);
    FORM_ITEM(clkdrvdivCheck, emmcGroupBox);
    // Covers columns 5 and 6, as label_55 does in the row below, so that clkdivCheck and the speed
    // mode combo line up in column 7.
    gridLayout_7->addWidget(clkdrvdivCheck, 0, 5, 1, 2);
    verticalLayout_5->addWidget(emmcGroupBox);

    FORM_ITEM(pllGroupBox, tabEmmcAndPLL);
    FORM_ITEM(gridLayout_8, pllGroupBox);
    // The entries are not sorted by cell, and their order is the Tab order: from busregEdit in row
    // 1 to pllondelayEdit beside it, then up to cpuregEdit and ahbregEdit in row 0. The cell alone
    // decides the picture: efuseEdit, listed at row 3, column 2, has its label there and its field
    // in column 3.
    const GridField pllFields[] = {
        {label_47, "label_47", busregEdit, "busregEdit", 1, 0},
        {label_49, "label_49", pllondelayEdit, "pllondelayEdit", 1, 2},
        {label_50, "label_50", cpuregEdit, "cpuregEdit", 0, 2},
        {label_48, "label_48", ahbregEdit, "ahbregEdit", 0, 0},
        {label_51, "label_51", ehseSrcEdit, "ehseSrcEdit", 2, 2},
        {label_46, "label_46", plloffdelayEdit, "plloffdelayEdit", 2, 0},
        {label_52, "label_52", ehseDivEdit, "ehseDivEdit", 3, 0},
        {label_53, "label_53", efuseEdit, "efuseEdit", 3, 2},
    };
    for (const GridField& f : pllFields) {
        createNamed(f.label, pllGroupBox, f.labelName);
        gridLayout_8->addWidget(f.label, f.row, f.column);
        createNamed(f.edit, pllGroupBox, f.editName);
        gridLayout_8->addWidget(f.edit, f.row, f.column + 1);
    }
    verticalLayout_5->addWidget(pllGroupBox);
    tabWidgetPreHeader->addTab(tabEmmcAndPLL, QString());

    verticalLayout->addWidget(tabWidgetPreHeader);
}

#undef FORM_ITEM

// Gives the finished form its texts. It also writes default values into pagesizeEdit,
// pagespblockEdit and the pre-header fields that have one, so calling it again, for instance after
// a change of language, would replace what the user has typed there.
void MainWindow::retranslateUi(QMainWindow* window) {
    // VARNOLT_VERSION must be a string literal, as it is joined to the text before tr() sees it.
    // The lookup key thus includes the version, and a translated title has to be entered for that
    // exact string.
    window->setWindowTitle(tr("Varnolt TK520 V" VARNOLT_VERSION));
    // Looked up once and shared by the buttons labelled "Browse". selectfileBtn, pubkeySelectBtn
    // and keyhashSelectBtn have texts of their own.
    const QString browse = tr("Browse");
    const QString browseTip = tr("浏览");

    label->setToolTip(tr("需要生成随机数的字节数"));
    label->setText(tr("Byte Count:"));
    randomSaveBtn->setToolTip(
        tr("生成对称加密随机密钥，即产生任意字节的随机数密钥并保存到指定的文件"));
    randomSaveBtn->setText(tr("genrandom and save"));
    genivBtn->setToolTip(tr("以24字节的长度生成对称加密随机密钥(IV)，并保存到指定的文件"));
    genivBtn->setText(tr("geniv and save"));
    // indexOf() finds the tab by its page and not by a fixed number, so the titles stay right when
    // the setup methods add their pages in another order.
    tabWidgetSingleLine->setTabText(tabWidgetSingleLine->indexOf(tabGenrandom), tr("genrandom"));

    label_2->setToolTip(tr("密钥指数值"));
    label_2->setText(tr("Key Exponent value:"));
    rsakeySaveBtn->setToolTip(tr("生成非对称RSA2048加密密钥, 以pem密钥格式保存到指定的文件"));
    rsakeySaveBtn->setText(tr("Save"));
    tabWidgetSingleLine->setTabText(tabWidgetSingleLine->indexOf(tabGenrsakey), tr("genrsakey"));

    label_3->setToolTip(tr("镜像私钥文件路径"));
    label_3->setText(tr("Image pri key file:"));
    imgkpriBrowseBtn->setToolTip(browseTip);
    imgkpriBrowseBtn->setText(browse);
    imgkprivSaveBtn->setToolTip(tr("根据指定镜像密钥文件生成对应的私钥数据数组并保存到指定文件"));
    imgkprivSaveBtn->setText(tr("Generate"));
    tabWidgetSingleLine->setTabText(tabWidgetSingleLine->indexOf(tabGenimgkpriv),
                                    tr("genimgkpriv"));

    label_54->setToolTip(tr("密钥长度"));
    label_54->setText(tr("Key Byte Count:"));
    aeskeySaveBtn->setToolTip(
        tr("生成对称加密随机密钥，即产生指定字节的随机数密钥并保存到指定的文件"));
    aeskeySaveBtn->setText(tr("Save"));
    tabWidgetSingleLine->setTabText(tabWidgetSingleLine->indexOf(tabGenaeskey), tr("genaeskey"));

    label_4->setToolTip(tr("根密钥文件"));
    label_4->setText(tr("Root pri key file:"));
    rootkeyBrowseBtn->setToolTip(browseTip);
    rootkeyBrowseBtn->setText(browse);
    // The range repeats the entries "0" to "4" that fillComboBoxes() adds; the two have to change
    // together.
    label_6->setToolTip(tr("cid值(0-4)"));
    label_6->setText(tr("cid value:"));
    label_5->setToolTip(tr("镜像密钥文件"));
    label_5->setText(tr("Image pri key file:"));
    imagekeyBrowseBtn->setToolTip(browseTip);
    imagekeyBrowseBtn->setText(browse);
    // The html wrapper makes Qt show the tip as rich text, which wraps long lines. The adjacent
    // literals form one string, so the key for translation is the whole text and not each part.
    certSaveBtn->setToolTip(tr("<html><head/><body><p>根据指定根密钥文件和镜像密钥文件生成对应的"
                               "ImageKeyCert结构体内容并保存到指定文件</p></body></html>"));
    certSaveBtn->setText(tr("Save cert file"));
    tabWidgetDoubleLine->setTabText(tabWidgetDoubleLine->indexOf(tabGencert), tr("gencert"));

    label_7->setToolTip(tr("输入镜像文件"));
    label_7->setText(tr("Input image file:"));
    burnimageBrowseBtn->setToolTip(browseTip);
    burnimageBrowseBtn->setText(browse);
    label_8->setToolTip(tr("存储设备的最小擦除大小"));
    label_8->setText(tr("flash_erase_gran:"));
    spinandCheck->setToolTip(tr("SPI NAND 使能"));
    spinandCheck->setText(tr("Is SPI Nand"));
    label_20->setToolTip(tr("分页大小"));
    label_20->setText(tr("pagesize:"));
    pagesizeEdit->setText(tr("2048"));
    label_21->setText(tr("pagespblock:"));
    pagespblockEdit->setText(tr("64"));
    burnimageSaveBtn->setToolTip(
        tr("<html><head/><body><p>在镜像文件前面添加头信息, "
           "使其成为可烧录到存储设备起始地址并供bootrom加载的烧录文件</p></body></html>"));
    burnimageSaveBtn->setText(tr("Save output"));
    // Kept in a variable because the title and the tool tip are both set by index.
    const int burnIndex = tabWidgetDoubleLine->indexOf(tabGenburnimage);
    tabWidgetDoubleLine->setTabText(burnIndex, tr("genburnimage"));
    tabWidgetDoubleLine->setTabToolTip(burnIndex, tr("genburnimage"));

    label_9->setToolTip(tr("16或32字节的随机数"));
    label_9->setText(tr("Enc key file:"));
    enckeyBrowseBtn->setToolTip(browseTip);
    enckeyBrowseBtn->setText(browse);
    label_10->setToolTip(tr("IV长度应大于或等于24字节"));
    label_10->setText(tr("IV file:"));
    ivfileBrowseBtn->setToolTip(browseTip);
    ivfileBrowseBtn->setText(browse);
    encSaveBtn->setToolTip(tr("加密指定镜像文件或已签名过的镜像文件, 输出到指定文件名"));
    encSaveBtn->setText(tr("Save output"));
    label_11->setToolTip(tr("要加密的镜像文件路径"));
    label_11->setText(tr("File to enc:"));
    filetoencBrowseBtn->setToolTip(browseTip);
    filetoencBrowseBtn->setText(browse);
    label_12->setToolTip(tr("(可选)如果镜像文件之前被签名过则必须指定镜像密钥文件"));
    label_12->setText(tr("Image key file:"));
    opimgkeyBrowseBtn->setToolTip(browseTip);
    opimgkeyBrowseBtn->setText(browse);
    tabWidgetQuadLine->setTabText(tabWidgetQuadLine->indexOf(tabEncimage), tr("encimage"));

    label_15->setToolTip(tr("证书文件路径"));
    label_15->setText(tr("cert file:"));
    certkeyBrowseBtn->setToolTip(browseTip);
    certkeyBrowseBtn->setText(browse);
    label_13->setToolTip(tr("镜像密钥文件"));
    label_13->setText(tr("Image key file:"));
    signimgkeyBrowseBtn->setToolTip(browseTip);
    signimgkeyBrowseBtn->setText(browse);
    signSaveBtn->setToolTip(tr("签名指定的镜像文件或已加密过的镜像文件, 输出到指定文件名"));
    signSaveBtn->setText(tr("Save output"));
    label_14->setToolTip(tr("要签名的镜像文件路径"));
    label_14->setText(tr("File to sign:"));
    filetosignBrowseBtn->setToolTip(browseTip);
    filetosignBrowseBtn->setText(browse);
    label_16->setToolTip(tr("(可选)如果镜像文件之前被加密过则必须指定加密密钥"));
    label_16->setText(tr("Enc key file:"));
    openckeyBrowseBtn->setToolTip(browseTip);
    openckeyBrowseBtn->setText(browse);
    tabWidgetQuadLine->setTabText(tabWidgetQuadLine->indexOf(tabSignimage), tr("signimage"));

    label_17->setToolTip(tr("输入根密钥文件路径"));
    label_17->setText(tr("Root pri key file:"));
    rootprikeyBrowseBtn->setToolTip(browseTip);
    rootprikeyBrowseBtn->setText(browse);
    label_18->setToolTip(tr("输出公钥密钥文件路径"));
    label_18->setText(tr("Output pub key path:"));
    pubkeySelectBtn->setToolTip(tr("选择保存"));
    pubkeySelectBtn->setText(tr("Select"));
    rotkpubGenBtn->setToolTip(tr("根据指定的根密钥文件生成对应的公钥文件以及公钥的哈希数据文件"));
    rotkpubGenBtn->setText(tr("Generate"));
    label_19->setToolTip(tr("输出密钥哈希数据文件路径"));
    label_19->setText(tr("Output key hash path:"));
    keyhashSelectBtn->setToolTip(tr("选择保存"));
    keyhashSelectBtn->setText(tr("Select"));
    tabWidgetQuadLine->setTabText(tabWidgetQuadLine->indexOf(tabGenrotkpub), tr("genrotkpub"));

    inputGroupBox->setTitle(tr("选择镜像文件"));
    selectfileBtn->setText(tr("浏览..."));
    mainGroupBox->setTitle(tr("主信息头配置区"));
    label_22->setText(tr("load_address:"));
    crcCheck->setText(tr("加载镜像时校验 CRC"));
    qspiCheck->setText(tr("QSPI 使能"));
    label_23->setText(tr("存储外设类型:"));
    outputBtn->setText(tr("保存输出文件"));
    mainspiGroupBox->setTitle(tr("SPI 信息"));
    label_24->setText(tr("spi_clk_freq:"));
    label_25->setText(tr("spi_egran_cmd:"));
    label_26->setText(tr("spi_sample_delay:"));
    spisampledelayEdit->setToolTip(tr("该项输入的值必须在1-7之间"));
    const int mainIndex = tabWidgetPreHeader->indexOf(tabPreHeaderMain);
    tabWidgetPreHeader->setTabText(mainIndex, tr("preheader"));
    tabWidgetPreHeader->setTabToolTip(mainIndex, tr("preheader"));

    spiGroupBox->setTitle(tr("QSPI 信息配置区"));
    // Unlike GridField, this holds plain copies of the pointers: the widgets exist by now, and
    // nothing is assigned through the table. The order of its entries has no effect on the form.
    const struct {
        QLabel* label;
        QLineEdit* edit;
        const char* text;
        const char* tip;
    } qspiTexts[] = {
        {label_29, rstaEdit, "rsta_cmd:", "qspi enable read status cmd"},
        {label_28, wstaEdit, "wsta_cmd:", "qspi enable write status cmd"},
        {label_30, snfregEdit, "sn_freg:", "spi nand qspi enable reg"},
        {label_27, qebitEdit, "qe_bit:", "qspi enable bit"},
        {label_32, qriEdit, "instruction:", "qspi read instruction"},
        {label_31, qinsEdit, "ins_lines:", "qspi instruction lines"},
        {label_58, qspiaddrEdit, "addr_lines:", "qspi addr lines"},
        {label_57, dummycycleEdit, "dummy_cycles:", "qspi dummy cycles"},
        {label_56, qspidataEdit, "data_lines:", "qspi data lines"},
    };
    for (const auto& t : qspiTexts) {
        t.label->setToolTip(tr(t.tip));
        t.label->setText(tr(t.text));
        // The field gets the same tip as its label, so the explanation appears wherever the user
        // points within the pair.
        t.edit->setToolTip(tr(t.tip));
    }
    badblockGroupBox->setTitle(tr("SPI NAND 坏块信息"));
    label_33->setText(tr("sn_badblock[8]:"));
    // The position in this array picks the text, so label_34 becomes "[0]". The texts count from 0
    // while the field names count from 1: the field under "[0]" is snblock1Edit.
    QLabel* const indexLabels[] = {label_34, label_35, label_36, label_37,
                                   label_38, label_39, label_40, label_41};
    const char* const indexTexts[] = {"[0]", "[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]"};
    // 8 is the length of both arrays and has to change with them.
    for (int i = 0; i < 8; ++i)
        indexLabels[i]->setText(tr(indexTexts[i]));
    const int spiIndex = tabWidgetPreHeader->indexOf(tabSpiConfig);
    tabWidgetPreHeader->setTabText(spiIndex, tr("SPI Config"));
    tabWidgetPreHeader->setTabToolTip(spiIndex, tr("SPI Config"));

    emmcGroupBox->setTitle(tr("EMMC 信息配置区"));
    label_42->setText(tr("emmc_clk_freq:"));
    // Shared by the labels and fields of both delays. The tip only states the range; what can be
    // typed is limited by installValidators(), which gives both fields one validator built from
    // the DrvDelay limits. If those limits change, this text has to follow.
    const QString delayTip = tr("该项输入的值必须在0-127之间");
    label_43->setToolTip(delayTip);
    label_43->setText(tr("drv delay:"));
    drvdelayEdit->setToolTip(delayTip);
    const QString busTip = tr("该项输入的值只能是1、4、8");
    label_45->setToolTip(busTip);
    label_45->setText(tr("emmc_bus_width:"));
    emmcbusEdit->setToolTip(busTip);
    label_44->setToolTip(delayTip);
    label_44->setText(tr("sample delay:"));
    sampledelayEdit->setToolTip(delayTip);
    clkdivCheck->setText(tr("clk div"));
    label_55->setText(tr("speed_mode:"));
    clkdrvdivCheck->setText(tr("clk drv div"));

    pllGroupBox->setTitle(tr("锁相环配置信息"));
    label_47->setText(tr("buscfg_reg:"));
    label_49->setText(tr("pll_on_delay:"));
    label_50->setText(tr("cpupll_reg:"));
    label_48->setText(tr("ahbpll_reg:"));
    label_51->setText(tr("ehse_src:"));
    // installValidators() allows one character in this field, enough for the values named here.
    ehseSrcEdit->setToolTip(tr("该项输入的值只能是0、1、2"));
    label_46->setText(tr("pll_off_delay:"));
    label_52->setText(tr("ehse_div:"));
    // installValidators() allows two characters in this field, as many as "32" needs.
    ehseDivEdit->setToolTip(tr("该项输入的值必须在1-32之间"));
    label_53->setText(tr("efuse_delay:"));
    const int emmcIndex = tabWidgetPreHeader->indexOf(tabEmmcAndPLL);
    // In a tab title a single & marks the shortcut letter, so it is doubled to show one: the tab
    // reads "EMMC & PLL Config".
    tabWidgetPreHeader->setTabText(emmcIndex, tr("EMMC && PLL Config"));
    tabWidgetPreHeader->setTabToolTip(emmcIndex, tr("EMMC && PLL Config"));

    // The pre-header fields start with the boot configuration's default texts.
    for (const varnolt::format::PreheaderField& field : varnolt::format::kPreheaderFields) {
        // The table and the fields are matched by name: a key "loadaddr" leads to loadaddrEdit.
        // The search covers the whole tree below the window, so the page a field sits on does not
        // matter. Renaming only the key or only the field breaks the match without an error.
        auto* edit =
            window->findChild<QLineEdit*>(QString::fromLatin1(field.key) + QStringLiteral("Edit"));
        // A key with no line edit of that name is passed over, and an empty default leaves the
        // field's text alone. default_text is dereferenced, so an entry without a default needs an
        // empty string, not null. The window's constructor runs a similar loop over
        // media::kFormFields after setupUi(), so for a field found by both, a default from that
        // table wins.
        if (edit != nullptr && *field.default_text != '\0')
            edit->setText(tr(field.default_text));
    }
}

} // namespace Ui

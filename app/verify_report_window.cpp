/*
 * Builds a window that shows the result of one image check and saves that result as JSON. The
 * constructor lays out the labels, the two trees and the buttons once; showCheck then refills them
 * from a FileCheck and renders both JSON documents into members. The save buttons write those
 * stored documents without checking the image again, and saveJson uses the paths kept by the last
 * showCheck to refuse an output that is also an input. Small helpers turn ids, verdicts and report
 * words into UI text, while the untranslated keys and names travel beside that text as item data.
 */
#include "verify_report_window.h"

#include "background_task.h"
#include "check_words.h"
#include "dialogs.h"
#include "file_drop.h"
#include "file_operation.h"
#include "local_path.h"
#include "reason_words.h"
#include "ui_text.h"

#include "common/cancel_signal.h"
#include "common/file_io.h"
#include "common/shown_text.h"
#include "keys/output_collision.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sstream>
#include <vector>

namespace varnolt {

namespace {

using image::CheckVerdict;
using image::StateWords;

// Columns of the checks.
enum { kResultColumn, kCheckColumn, kFoundColumn, kExpectedColumn, kReasonColumn };

// What each check of the boot ROM looks at, for people.
const char* checkText(image::CheckId id) {
    // CodeCrc breaks to the return below, so a value is returned on every path. With no default
    // label, a compiler that warns about unhandled enumerators can point at a new CheckId; until
    // it has a case, it would read as the code checksum.
    switch (id) {
    case image::CheckId::BurnChecksum:
        return "烧录头校验和";
    case image::CheckId::BurnOffset:
        return "镜像偏移";
    case image::CheckId::BurnCopy:
        return "第二个烧录头";
    case image::CheckId::HeaderCrc:
        return "镜像头校验和";
    case image::CheckId::ImageSize:
        return "镜像大小";
    case image::CheckId::KeySize:
        return "AES 密钥长度";
    case image::CheckId::HeaderTag:
        return "镜像头认证标签";
    case image::CheckId::CodeTag:
        return "代码认证标签";
    case image::CheckId::CertConstants:
        return "证书常量";
    case image::CheckId::KeyHash:
        return "根公钥哈希";
    case image::CheckId::CertSignature:
        return "证书签名";
    case image::CheckId::ImageSignature:
        return "镜像签名";
    case image::CheckId::CodeCrc:
        break;
    }
    return "代码校验和";
}

QString stateText(const image::VerifySummary& s) {
    // Starts with the words for NoHeader, so that case only has to break.
    const char* state = "没有镜像头";
    switch (s.state) {
    case StateWords::NoHeader:
        break;
    case StateWords::Plain:
        state = "未签名也未加密";
        break;
    case StateWords::Signed:
        state = "已签名";
        break;
    case StateWords::Encrypted:
        state = "已加密";
        break;
    case StateWords::SignedThenEncrypted:
        state = "先签名后加密";
        break;
    case StateWords::EncryptedThenSigned:
        state = "先加密后签名";
        break;
    case StateWords::SignedAndEncrypted:
        state = "已签名并加密, 顺序无法确定";
        break;
    }
    // The state is translated on its own and then placed in the burn image sentence, so one
    // translation per state serves both forms.
    return s.burn_image ? uiText("烧录镜像, 其中的镜像: %1").arg(uiText(state)) : uiText(state);
}

// The word, a symbol and a colour: the result reads without the colour.
struct VerdictLook {
    const char* text;
    QColor colour;
};

// The text is still the source text: a caller that shows it passes it through uiText first.
// showCheck takes the colour alone for its headline, which has other words.
VerdictLook look(CheckVerdict v) {
    switch (v) {
    case CheckVerdict::Pass:
        return {"✔ 通过", QColor(0x1B, 0x7F, 0x2A)};
    case CheckVerdict::Fail:
        return {"✘ 失败", QColor(0xB0, 0x1C, 0x1C)};
    case CheckVerdict::NotChecked:
        break;
    }
    return {"– 未检查", QColor(0x60, 0x60, 0x60)};
}

QString fromUtf8(const std::string& s) {
    // The length is passed along, so a zero byte inside the string does not end the text early.
    return QString::fromUtf8(s.data(), int(s.size()));
}

// A section's or a summary line's name in the window's language, by its
// JSON key; a field keeps the name the image layout gives it.
QString entryLabel(const image::ReportEntry& e) {
    static const struct {
        const char* key;
        const char* label;
    } labels[] = {
        {"burn_header", "烧录头"},
        {"header", "镜像头"},
        {"boot_config", "启动配置"},
        {"certificate", "证书"},
        {"second_copy", "第二份烧录头"},
        {"reserved_bytes", "保留字节"},
        {"size_fit", "大小"},
        {"state", "状态"},
        {"reason", "镜像"},
    };
    // A linear search is enough for so short a table. A key that is not listed falls through to
    // the report's own label, so a new section still gets a name, only untranslated.
    for (const auto& l : labels)
        if (e.key == l.key)
            return uiText(l.label);
    return fromUtf8(e.label);
}

// A value's or a note's words in the window's language, where the report
// says them with no number of the image in them; others as the report has
// them.
QString entryWords(const std::string& words) {
    // The English side must equal the report's wording to the letter. If the report's wording
    // changes, the entry no longer matches and the window shows the English words.
    static const struct {
        const char* english;
        const char* chinese;
    } fixed[] = {
        {"matches", "相符"},
        {"matches the code", "与代码相符"},
        {"never encrypted", "从未加密"},
        {"not SPI NAND", "不是 SPI NAND"},
        {"fingerprint", "指纹"},
        {"none", "无"},
        {"none within the file", "文件内没有"},
        {"64 bytes of 0xFF (not encrypted)", "64 字节的 0xFF (未加密)"},
        {"encrypted with the code (signed, then encrypted), or damaged",
         "与代码一起加密 (先签名后加密), 或已损坏"},
        {"none where the size says it stands", "在大小所指的位置上没有"},
        {"in clear after the encrypted code (encrypted, then signed)",
         "以明文位于加密的代码之后 (先加密后签名)"},
        {"no cid gives this mask", "没有 cid 给出此掩码"},
        {"not checked: the code is encrypted or cut short", "未检查: 代码已加密或不完整"},
        {"the burn header points outside the file", "烧录头指向文件之外"},
        {"odd, below 64 or beyond the file: no image there",
         "为奇数、小于 64 或超出文件: 那里没有镜像"},
        {"no image header", "没有镜像头"},
        {"plain", "未签名未加密"},
        {"signed", "已签名"},
        {"encrypted", "已加密"},
        {"signed and encrypted", "已签名并加密"},
    };
    // Whole strings are compared, so "signed" does not match inside "signed and encrypted". An
    // empty note matches no entry and stays empty.
    for (const auto& f : fixed)
        if (words == f.english)
            return uiText(f.chinese);
    return fromUtf8(words);
}

// Adds the children of `section`, not the section itself, and calls itself for nested sections. A
// null parent puts the items at the top level of `tree`.
void addEntries(QTreeWidgetItem* parent, QTreeWidget* tree, const image::ReportEntry& section) {
    for (const image::ReportEntry& e : section.entries) {
        // Skipped before the recursion below, so a JsonOnly section takes everything under it out
        // of the view as well.
        if (e.shown == image::ReportEntry::Shown::JsonOnly)
            continue;
        const QStringList columns{entryLabel(e), entryWords(e.text), entryWords(e.note)};
        // The item attaches itself to the parent or tree given to its constructor, which then owns
        // it; rows therefore appear in the report's order.
        auto* item = parent != nullptr ? new QTreeWidgetItem(parent, columns)
                                       : new QTreeWidgetItem(tree, columns);
        // The key stays the same whatever language the label is shown in, so code can find a row
        // by it.
        item->setData(0, Qt::UserRole, fromUtf8(e.key));
        if (e.kind == image::ReportEntry::Kind::Section)
            addEntries(item, tree, e);
    }
}

} // namespace

// Qt::Window makes this a separate top-level window although it has a parent; the parent still
// owns it and deletes it with its other children.
VerifyReportWindow::VerifyReportWindow(QWidget* mainWindow) : QWidget(mainWindow, Qt::Window) {
    setObjectName(QStringLiteral("verifyReportWindow"));
    setWindowTitle(uiText("镜像检查报告"));

    verdictLabel = new QLabel(this);
    verdictLabel->setObjectName(QStringLiteral("verdictLabel"));
    QFont big = verdictLabel->font();
    big.setBold(true);
    // Scaled from the label's own font, so the headline follows the user's font size: 10 pt
    // becomes 14 pt.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    verdictLabel->setFont(big);
    reasonLabel = new QLabel(this);
    reasonLabel->setObjectName(QStringLiteral("verdictReasonLabel"));
    reasonLabel->setWordWrap(true);
    reasonLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("imageStateLabel"));
    fileLabel = new QLabel(this);
    fileLabel->setObjectName(QStringLiteral("reportFileLabel"));
    fileLabel->setWordWrap(true);
    fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    checksTree = new QTreeWidget(this);
    checksTree->setObjectName(QStringLiteral("checksTree"));
    checksTree->setRootIsDecorated(false);
    checksTree->setHeaderLabels(
        {uiText("结果"), uiText("检查项"), uiText("读到"), uiText("应为"), uiText("原因")});
    // The reason column takes the width that is left, which is why showCheck fits only the columns
    // before it.
    checksTree->header()->setStretchLastSection(true);

    fieldsTree = new QTreeWidget(this);
    fieldsTree->setObjectName(QStringLiteral("fieldsTree"));
    fieldsTree->setHeaderLabels({uiText("字段"), uiText("值"), uiText("说明")});

    auto* lists = new QSplitter(Qt::Vertical, this);
    lists->setObjectName(QStringLiteral("reportSplitter"));
    lists->addWidget(checksTree);
    lists->addWidget(fieldsTree);

    saveReportBtn = new QPushButton(uiText("保存报告..."), this);
    saveReportBtn->setObjectName(QStringLiteral("saveReportBtn"));
    saveReportBtn->setToolTip(uiText("保存检查报告 (JSON 文件), 与命令行工具的检查报告相同"));
    saveInspectionBtn = new QPushButton(uiText("保存字段报告..."), this);
    saveInspectionBtn->setObjectName(QStringLiteral("saveInspectionBtn"));
    saveInspectionBtn->setToolTip(uiText("保存各字段 (JSON 文件), 与命令行工具的字段报告相同"));
    auto* closeBtn = new QPushButton(uiText("关闭"), this);
    closeBtn->setObjectName(QStringLiteral("closeReportBtn"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveReportBtn);
    buttons->addWidget(saveInspectionBtn);
    buttons->addStretch(1);
    buttons->addWidget(closeBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(verdictLabel);
    layout->addWidget(reasonLabel);
    layout->addWidget(stateLabel);
    layout->addWidget(fileLabel);
    // The stretch of 1 gives extra height to the lists, while the labels and buttons keep the
    // height they need.
    layout->addWidget(lists, 1);
    layout->addLayout(buttons);

    // The lambda reads the member at the moment of the click, so it saves the document of the
    // latest showCheck, not the one present when the connection was made.
    connect(saveReportBtn, &QPushButton::clicked, this,
            [this] { saveJson(verifyJson, "_verify"); });
    connect(saveInspectionBtn, &QPushButton::clicked, this,
            [this] { saveJson(inspectJson, "_inspect"); });
    connect(closeBtn, &QPushButton::clicked, this, &QWidget::close);
    // The window starts no check of its own; it passes the path on, and whoever is connected to
    // fileDropped decides what follows.
    acceptFileDrops(this, [this](const QString& path) { emit fileDropped(path); });

    // The lists scroll: the window never needs more than a laptop's screen.
    resize(960, 640);
    // Without a primary screen the 960x640 above stands. With a free area of 1024x600 the window
    // becomes 960x540: 1024 - 40 leaves the width alone, 600 - 60 cuts the height.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        resize(qMin(width(), free.width() - 40), qMin(height(), free.height() - 60));
    }
}

void VerifyReportWindow::keyPressEvent(QKeyEvent* event) {
    // Only Escape without modifiers closes the window. The return keeps the handled key from also
    // reaching QWidget, which gets all the others.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VerifyReportWindow::showCheck(const CheckedFiles& files, const image::FileCheck& check) {
    // Kept as a copy because saveJson needs these paths when the user clicks, after this call has
    // ended.
    checked = files;
    const QString& path = files.image;
    const image::VerifySummary summary = image::summarize(check.verify);
    // The documents the command line prints for this path.
    const std::string named = without_token_pins(toLocal8Bit(path).toStdString());
    // Both documents are rendered now and kept as strings, so saving later needs neither the
    // FileCheck nor the image file.
    std::ostringstream verify;
    image::write_verify_json(verify, named, check.verify);
    verifyJson = verify.str();
    std::ostringstream inspect;
    image::write_inspect_json(inspect, named, check.tree);
    inspectJson = inspect.str();

    const VerdictLook verdict = look(summary.will_boot ? CheckVerdict::Pass : CheckVerdict::Fail);
    verdictLabel->setText(summary.will_boot ? uiText("✔ 可以启动") : uiText("✘ 不能启动"));
    verdictLabel->setStyleSheet(QStringLiteral("color: %1").arg(verdict.colour.name()));
    // Gives the verdict as a plain bool, readable without parsing the translated headline.
    verdictLabel->setProperty("willBoot", summary.will_boot);

    // The first case that applies wins: not an image, a failed check, checks that were skipped,
    // everything passed. A failure therefore hides the count of skipped checks.
    QString reason;
    if (!check.reason.empty()) {
        // A file that is not an image: that, not its first failed check, is
        // what the user needs to hear.
        reason = reasonText(check.reason);
    } else if (summary.first_failure >= 0) {
        // first_failure is an index into rows, negative when no check failed; the test above makes
        // the cast to size_t valid.
        const image::CheckRow& row = summary.rows[size_t(summary.first_failure)];
        const QString what =
            QStringLiteral("%1 (%2)").arg(uiText(checkText(row.id)), QString::fromLatin1(row.name));
        // Found and expected values are named only when the check compared two values. All three
        // strings go into one arg call, which replaces the markers in a single pass, so a "%2"
        // inside a value would not be taken for a marker.
        reason = row.compared ? uiText("BootROM 会拒绝此镜像: %1 未通过, 读到 %2, 应为 %3。")
                                    .arg(what, fromUtf8(row.found), fromUtf8(row.expected))
                              : uiText("BootROM 会拒绝此镜像: %1 未通过。").arg(what);
    } else if (summary.skipped > 0) {
        // Skipped checks are rows too, so they are subtracted: 12 rows with 2 skipped read as 10
        // passed and 2 not checked.
        reason = uiText("所做的 %1 项检查全部通过; %2 项因未指定公钥哈希文件而未检查。")
                     .arg(summary.rows.size() - summary.skipped)
                     .arg(summary.skipped);
    } else {
        reason = uiText("BootROM 的 %1 项检查全部通过。").arg(summary.rows.size());
    }
    reasonLabel->setText(reason);
    stateLabel->setText(uiText("镜像状态: %1").arg(stateText(summary)));
    fileLabel->setText(uiText("文件: %1").arg(fromUtf8(shown_text(named))));

    checksTree->clear();
    // The rows are the checks, in their order.
    for (size_t i = 0; i < summary.rows.size(); ++i) {
        const image::CheckRow& row = summary.rows[i];
        // Row i and check i must describe the same check. at() throws if there are more rows than
        // checks, instead of reading past the end.
        const QString why = checkReasonText(check.verify.checks.at(i), check.verify);
        const VerdictLook l = look(row.verdict);
        auto* item = new QTreeWidgetItem(checksTree);
        item->setText(kResultColumn, uiText(l.text));
        item->setForeground(kResultColumn, l.colour);
        // The untranslated verdict word, stored under the translated text for code that reads the
        // tree.
        item->setData(kResultColumn, Qt::UserRole,
                      QString::fromLatin1(image::verdict_word(row.verdict)));
        item->setText(kCheckColumn, QStringLiteral("%1 (%2)").arg(uiText(checkText(row.id)),
                                                                  QString::fromLatin1(row.name)));
        item->setData(kCheckColumn, Qt::UserRole, QString::fromLatin1(row.name));
        item->setText(kFoundColumn, fromUtf8(row.found));
        item->setText(kExpectedColumn, fromUtf8(row.expected));
        item->setText(kReasonColumn, why);
        // Repeats the reason as a tooltip, so it can be read whole when the column is too narrow
        // for it.
        item->setToolTip(kReasonColumn, why);
        // As the saved report words it, beside the verdict's and the check's
        // own names.
        item->setData(kReasonColumn, Qt::UserRole, fromUtf8(row.reason));
    }
    for (int c = kResultColumn; c < kReasonColumn; ++c)
        checksTree->resizeColumnToContents(c);

    fieldsTree->clear();
    addEntries(nullptr, fieldsTree, check.tree);
    // Expanded before the columns are measured below, because rows inside a collapsed section
    // would not count towards the width.
    fieldsTree->expandAll();
    // A long value (a section's words) must not push the meanings out of view.
    for (int c = 0; c < 2; ++c) {
        fieldsTree->resizeColumnToContents(c);
        // Caps the width at 280 pixels: a column that wants 500 gets 280, one that wants 120 keeps
        // 120.
        fieldsTree->setColumnWidth(c, qMin(fieldsTree->columnWidth(c), 280));
    }
}

// Asks for a path, refuses it if it names an input of the check, writes in the background and then
// reports the outcome. `suffix` goes into the suggested file name.
void VerifyReportWindow::saveJson(const std::string& json, const char* suffix) {
    const char* filter = "JSON 文件 (*.json)";
    const QString path = dialogs::chooseOutputFile(
        this, derivedOutputName(checked.image, suffix, filter), uiText(filter));
    // An empty path means no file was chosen, so the method ends without a message.
    if (path.isEmpty())
        return;
    // Converted once, so the collision test and the write below work on the very same name.
    const std::string output = toLocal8Bit(path).toStdString();
    // The rule every tool keeps: no output replaces one of its inputs. The
    // files compare by device and inode, so no other name of them passes.
    std::vector<keys::ToolInput> inputs{{toLocal8Bit(checked.image).toStdString(), false}};
    // The key files are optional; one that was not given has an empty path and is left out of the
    // comparison.
    if (!checked.keyHash.isEmpty())
        inputs.push_back({toLocal8Bit(checked.keyHash).toStdString(), false});
    if (!checked.aesKey.isEmpty())
        inputs.push_back({toLocal8Bit(checked.aesKey).toStdString(), true});
    // This must come before the OutputFile is created: on a collision nothing has been opened yet,
    // so the message that nothing was written holds.
    if (const keys::OutputCollision collision = keys::find_output_collision({output}, inputs);
        collision.kind != keys::Collision::None) {
        dialogs::showFailure(this, uiText("报告不能保存到被检查的文件, 未写入任何内容: %1")
                                       .arg(reasonText(collision.reason)));
        return;
    }
    // Off the window's thread: a FIFO nobody reads would hold the write.
    bool written = false;
    Reason why;
    // The lambda stores its result through references to the locals above, so it must not outlive
    // this call, and they are read only after runInBackground has returned.
    const auto save = [&](const CancelSignal& cancel) {
        OutputFile out(output);
        out.wait_with(cancel);
        // Each step runs only if the one before succeeded, so a failed open or a failed write
        // never reaches commit, and `written` is true only after a successful commit.
        written = out.open() && out.write(json.data(), json.size()) && out.commit();
        why = out.reason();
    };
    const bool cancelled =
        runInBackground(this, uiText("正在保存报告: %1").arg(dialogs::shownText(path)), save);
    // A cancel can arrive when the file is already committed. Then `written` is true and success
    // is reported; only a cancel that left no report ends silently.
    if (cancelled && !written)
        return;
    showOperationResult(this, PageResult{written ? 0 : -1, nullptr, why},
                        {"操作成功完成，已保存报告文件!", {"保存报告文件时发生错误"}});
}

} // namespace varnolt

/*
 * Carries one file operation of a page from its fields to its result box. runFileOperation checks
 * the inputs, settles the output paths, stores both as local 8-bit paths in the PageRun, runs the
 * operation under the busy cursor and shows how it ended. A run that stops before the operation
 * keeps its default end, whereas a finished one is marked succeeded or failed. writeOutputCArray
 * takes that same PageRun afterwards, and so depends on its end and its stored output paths.
 */
#include "file_operation.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "local_path.h"
#include "reason_words.h"
#include "token_pin.h"
#include "ui_text.h"

#include "common/link_loop.h"
#include "common/shown_text.h"
#include "keys/c_array.h"
#include "keys/token_key.h"
#include "keys/token_session.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <utility>

#include <sys/stat.h>

namespace varnolt {

namespace {

bool inputExists(const PageInput& input) {
    return input.lookup == PageInput::Lookup::File ? QFileInfo::exists(input.path)
                                                   : keyInputExists(input.path);
}

} // namespace

// True means the warning has been shown, so a caller must not add its own.
bool warnLinkLoop(QWidget* parent, const QString& path) {
    if (!is_link_loop(toLocal8Bit(path).toStdString()))
        return false;
    dialogs::showInputWarning(parent, uiText("输入的路径 %1 是一个符号链接的循环!").arg(path));
    return true;
}

// Steps 1 and 2: all emptiness first, then existence in order.
bool inputsUsable(QWidget* parent, std::initializer_list<PageInput> inputs) {
    for (const PageInput& input : inputs) {
        if (input.need == PageInput::Need::Required && input.path.isEmpty()) {
            dialogs::showInputWarning(parent, uiText("输入文件的路径不能为空!"));
            return false;
        }
    }
    for (const PageInput& input : inputs) {
        // An empty path here belongs to an optional input and is passed over.
        if (!input.path.isEmpty() && !inputExists(input)) {
            if (!warnLinkLoop(parent, input.path))
                dialogs::showInputWarning(parent, uiText(input.missingText),
                                          missingInputDetails(input.path));
            return false;
        }
    }
    return true;
}

namespace {

// Step 3: the output paths, or none when the run stops here.
std::vector<QString> chooseOutputs(QWidget* parent, const PageOutput& output) {
    if (output.askInDialog) {
        const QString path =
            dialogs::chooseOutputFile(parent, output.proposedName, uiText(output.filter));
        if (path.isEmpty())
            return {};
        return {path};
    }
    for (const QString& path : output.paths) {
        if (path.isEmpty()) {
            dialogs::showInputWarning(parent, uiText("输出文件的路径不能为空!"));
            return {};
        }
    }
    // An empty vector is the sign to stop, so a PageOutput built from no paths at all ends the run
    // too, without a box.
    return output.paths;
}

} // namespace

PageOutput PageOutput::saveDialog(const QString& proposedName, const char* filter) {
    PageOutput output;
    output.askInDialog = true;
    output.proposedName = proposedName;
    output.filter = filter;
    return output;
}

// baseName() ends at the first dot: with the suffix "_signed", "fw.v2.bin" becomes "fw_signed",
// and the save dialog adds the extension.
QString derivedOutputName(const QString& sourcePath, const char* suffix, const char* filter) {
    // Control characters (a newline, an escape) have no place in a proposed
    // name: the file system takes them, the user would not see them.
    const QString base = QFileInfo(sourcePath).baseName();
    QString stem;
    for (const QChar c : base)
        if (c.category() != QChar::Other_Control)
            stem += c;
    const QString tail = QString::fromLatin1(suffix);
    const QString extension = dialogs::filterSuffix(uiText(filter));
    // With the suffix "_signed" and a *.bin filter, 7 + 4 = 11 bytes are held back from
    // kLongestFileName.
    const int room = kLongestFileName - tail.toUtf8().size() -
                     (extension.isEmpty() ? 0 : 1 + extension.toUtf8().size());
    // Cut at a character boundary, never inside a UTF-8 sequence or a
    // surrogate pair, so that the dialog's extension still fits.
    int bytes = 0;
    int keep = 0;
    while (keep < stem.size()) {
        // A surrogate pair counts as one step of two QChars. With a room of 7 and three characters
        // of 3 bytes each, two fit (6 bytes) and the third would make 9, so `keep` stops at 2.
        const int width = stem.at(keep).isHighSurrogate() && keep + 1 < stem.size() ? 2 : 1;
        const int size = stem.mid(keep, width).toUtf8().size();
        if (bytes + size > room)
            break;
        bytes += size;
        keep += width;
    }
    return stem.left(keep) + tail;
}

PageOutput PageOutput::derivedImage(const QString& imagePath, const char* suffix) {
    const char* filter = "二进制文件 (*.bin)";
    return saveDialog(derivedOutputName(imagePath, suffix, filter), filter);
}

PageOutput PageOutput::fields(std::vector<QString> paths) {
    PageOutput output;
    output.paths = std::move(paths);
    return output;
}

// An optional input left empty comes out as nullptr, not as an empty string. The pointer leads
// into the bytes kept here, so it must not be used once this object is gone.
const char* LocalPaths::input(std::size_t index) const {
    return present_.at(index) ? inputs_.at(index).constData() : nullptr;
}

const char* LocalPaths::output(std::size_t index) const {
    return outputs_.at(index).constData();
}

void LocalPaths::addInput(const QString& path, bool present) {
    inputs_.push_back(toLocal8Bit(path));
    present_.push_back(present);
}

void LocalPaths::addOutput(const QString& path) {
    outputs_.push_back(toLocal8Bit(path));
}

QString missingInputDetails(const QString& path) {
    const std::string local = toLocal8Bit(path).toStdString();
    // A token URI is not a file name, so it is shown without its PIN and does not reach stat().
    if (keys::is_token_uri(local.c_str()))
        return QString::fromLocal8Bit(token_uri_without_pin(local).c_str());
    // Whatever the system says of the path: mostly that nothing has that
    // name, else why the name cannot be followed.
    struct stat st {};
    // If stat() succeeds after all, errno holds nothing useful and ENOENT is reported in its
    // place.
    const int error = ::stat(local.c_str(), &st) != 0 ? errno : ENOENT;
    return reasonText(os_reason("cannot open %1: %2", local, error));
}

// Status first, then the reason, each left out when missing; with neither, the text is empty and
// the box shows no details.
QString outcomeDetails(const char* status, const Reason& reason) {
    QStringList lines;
    if (status != nullptr)
        lines << uiText(status);
    if (!reason.empty())
        lines << reasonText(reason);
    return lines.join(QLatin1Char('\n'));
}

PageResult reportedResult(const ConsoleLine& line, const OutcomeDetail& detail,
                          const char* status) {
    return {report_to_console(line, detail), status, detail.reason};
}

bool showOperationResult(QWidget* parent, int code, const ResultTexts& texts) {
    return showOperationResult(parent, PageResult{code, nullptr, {}}, texts);
}

bool showOperationResult(QWidget* parent, const PageResult& result, const ResultTexts& texts) {
    const int code = result.code;
    if (code == 0) {
        dialogs::showSuccess(parent, uiText(texts.success));
        return true;
    }
    // -1 picks the first text and -3 the third; with three texts, -4 or a positive code falls back
    // to the first. `failures` therefore needs at least one entry.
    const bool known = code < 0 && std::size_t(-code) <= texts.failures.size();
    dialogs::showFailure(parent, uiText(texts.failures.at(known ? std::size_t(-code - 1) : 0)),
                         outcomeDetails(result.status, result.reason));
    return false;
}

PageRun runFileOperation(QWidget* parent, std::initializer_list<PageInput> inputs,
                         const PageOutput& output, const ResultTexts& texts,
                         const PageOperation& operation) {
    PageRun run;
    // The key fields' check and the operation share one login per token: a
    // key the check had to log in for is not asked for again.
    const keys::TokenSessions tokenSessions;
    // Inputs are checked before the outputs are settled, so that nobody is asked to name a file
    // for a run that cannot start.
    if (!inputsUsable(parent, inputs))
        return run;
    const std::vector<QString> outputs = chooseOutputs(parent, output);
    if (outputs.empty())
        return run;
    // Empty optional inputs get a slot too, which keeps the indexes the operation uses in step
    // with the order of `inputs`.
    for (const PageInput& input : inputs)
        run.paths.addInput(input.path, !input.path.isEmpty());
    for (const QString& path : outputs)
        run.paths.addOutput(path);
    // The box comes up under the busy cursor too; it lifts it while shown.
    const BusyCursor busy;
    const PageResult result = operation(run.paths);
    const bool succeeded = showOperationResult(parent, result, texts);
    run.end = succeeded ? PageRun::End::Succeeded : PageRun::End::Failed;
    return run;
}

void writeOutputCArray(QWidget* parent, const PageRun& run, std::size_t outputIndex, int length,
                       const char* suffix, const ResultTexts& texts) {
    if (run.end == PageRun::End::Stopped)
        return;
    const BusyCursor busy;
    // After a failed run nothing is converted; -1 selects the first failure text.
    if (run.end != PageRun::End::Succeeded) {
        showOperationResult(parent, -1, texts);
        return;
    }
    const keys::CArrayOutcome written =
        keys::write_c_array(run.paths.output(outputIndex), length, suffix);
    // Every status but Ok becomes -1, so the first failure text is shown, with the writer's reason
    // below it.
    showOperationResult(parent,
                        PageResult{written.status == keys::CArrayStatus::Ok ? 0 : -1, nullptr,
                                   written.detail.reason},
                        texts);
}

} // namespace varnolt

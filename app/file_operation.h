#pragma once

// How a page's main button runs its file operation. Every page follows the
// same steps, in this order, and stops at the first that fails:
//   1. every required input path is given, else "输入文件的路径不能为空!";
//   2. each given input names a file (or a key on a token), in the page's
//      order, else that input's own warning;
//   3. the output is named: the save dialog with the page's proposed name
//      (cancelling ends the run silently), or the page's output fields,
//      else "输出文件的路径不能为空!";
//   4. the back-end operation runs under the busy cursor, with every path in
//      the local 8-bit encoding;
//   5. its result code picks the box: 0 is the one success. Below the box's
//      text come the words for the operation's status and the reason it
//      gave, in the window's language (status_words.h, reason_words.h).
// A page gives only its fields, its texts and its back-end call.
#include "common/operation_report.h"
#include "common/reason.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

class QWidget;

namespace varnolt {

// An input path field of a page.
struct PageInput {
    enum class Need {
        Required, // an empty path stops the run
        Optional, // an empty path is passed to the operation as null
    };
    enum class Lookup {
        KeyOrFile, // a "pkcs11:" URI is asked of its token, anything else of the file system
        File,      // the file system only
    };
    QString path;
    const char* missingText; // the "警告" text when nothing has that name
    Need need = Need::Required;
    Lookup lookup = Lookup::KeyOrFile;
};

// Where a page's output goes.
struct PageOutput {
    // The save dialog, proposing `proposedName` (empty: nothing) with one
    // filter.
    static PageOutput saveDialog(const QString& proposedName, const char* filter);
    // The save dialog for an image made from the image at `imagePath`, as a
    // binary file named by derivedOutputName().
    static PageOutput derivedImage(const QString& imagePath, const char* suffix);
    // The paths typed in the page's output fields; none may be empty.
    static PageOutput fields(std::vector<QString> paths);

    bool askInDialog = false;
    QString proposedName;
    const char* filter = nullptr;
    std::vector<QString> paths;
};

// The longest file name the file systems take, in bytes.
inline constexpr int kLongestFileName = 255;

// The name a save dialog proposes for an output made from the file at
// `sourcePath`: its base name (no folder, cut at the first dot) without
// control characters, followed by `suffix`; cut at a character boundary so
// that with the extension of `filter` (which the dialog adds) it fits in
// kLongestFileName bytes of UTF-8.
QString derivedOutputName(const QString& sourcePath, const char* suffix, const char* filter);

// The box texts of an operation's result code: "提示" with `success` for 0;
// "错误" with failures[-code - 1] for -1 to -N, and failures[0] for any
// other code.
struct ResultTexts {
    const char* success;
    std::vector<const char*> failures;
};

// A run's paths as the back-end takes them (see toLocal8Bit).
class LocalPaths {
  public:
    // The page's inputs in the order it gave them; an empty optional one is
    // null.
    const char* input(std::size_t index) const;
    // The outputs: the dialog's one, or the output fields in their order.
    const char* output(std::size_t index = 0) const;

    void addInput(const QString& path, bool present);
    void addOutput(const QString& path);

  private:
    std::vector<QByteArray> inputs_;
    std::vector<bool> present_;
    std::vector<QByteArray> outputs_;
};

// How a run ended, and the paths it gave the operation.
struct PageRun {
    enum class End {
        Stopped,   // an input warning or a cancelled dialog; nothing ran
        Failed,    // the operation returned a failure code
        Succeeded, // the operation returned 0
    };
    End end = End::Stopped;
    LocalPaths paths;
};

// What an operation gave the page: its result code, the window's words for
// its status (null: none beyond the code's box text) and its reason.
struct PageResult {
    // A bare code, as an operation with nothing more to say returns it.
    PageResult(int resultCode = 0, const char* statusWords = nullptr, Reason why = {})
        : code(resultCode), status(statusWords), reason(std::move(why)) {}

    int code;
    const char* status;
    Reason reason;
};

// Prints an outcome's log line and gives the page its result: the line's
// code, `status` and the reason the outcome carries.
PageResult reportedResult(const ConsoleLine& line, const OutcomeDetail& detail,
                          const char* status = nullptr);

// The back-end call of a page: prints the operation's log line and returns
// its result.
using PageOperation = std::function<PageResult(const LocalPaths& paths)>;

// Steps 1 and 2 alone, for a page that writes nothing: false after the
// warning for the first input that stops the run.
bool inputsUsable(QWidget* parent, std::initializer_list<PageInput> inputs);

// For an input that was not found: when its symbolic links loop, which is
// no missing file, warns so (naming the path) and returns true.
bool warnLinkLoop(QWidget* parent, const QString& path);

// Runs the steps above for one press of a page's main button.
PageRun runFileOperation(QWidget* parent, std::initializer_list<PageInput> inputs,
                         const PageOutput& output, const ResultTexts& texts,
                         const PageOperation& operation);

// The box for an operation's result code, as ResultTexts gives it. True for
// the success code 0.
bool showOperationResult(QWidget* parent, int code, const ResultTexts& texts);
// The same, with the result's status words and reason below the text.
bool showOperationResult(QWidget* parent, const PageResult& result, const ResultTexts& texts);

// The lines below a box's text: the status's words, then the reason, each
// in the window's language; empty when there is neither.
QString outcomeDetails(const char* status, const Reason& reason);

// What names a missing input below its warning: the file with the system's
// words for why it cannot be opened, or the key URI (without its PIN).
QString missingInputDetails(const QString& path);

// The u32 C array of a run's output `outputIndex` (its first `length` bytes),
// written beside it with `suffix`, then its own box. After a failed run no
// array is made and the failure box shows: the file may be an older one of
// that name, and its array would pass a stale key or hash for this run's.
// Nothing happens after a stopped run.
void writeOutputCArray(QWidget* parent, const PageRun& run, std::size_t outputIndex, int length,
                       const char* suffix, const ResultTexts& texts);

} // namespace varnolt

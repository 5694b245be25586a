/*
 * Carries out the planned steps one by one, reading the inputs through the paths BuildInputs gives
 * and writing into the staged folder. run() picks the operation for a step, and the outcome and
 * the manifest are shared by all steps and filled in as they go. A failed operation goes through
 * step_failed(), while a key hash that is not the boards' ends as Refused and a failed check as
 * VerifyFailed. The steps have to run in the plan's order, since signing reads the certificate and
 * verification the key hash that earlier steps left in the folder. The outcome's plan must be
 * filled in before the Verify step, which takes from it whether the image is signed or encrypted.
 */
#include "recipe/build_steps.h"

#include "common/file_io.h"
#include "common/json_writer.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/signature.h"
#include "image/check_names.h"
#include "image/encimage.h"
#include "image/image_inspect.h"
#include "image/image_scan.h"
#include "image/signimage.h"
#include "image/verify_report.h"
#include "keys/c_array.h"
#include "keys/gencert.h"
#include "keys/genrotkpub.h"
#include "keys/os_random.h"
#include "media/burn_image.h"
#include "media/preheader.h"

#include <openssl/crypto.h>

namespace varnolt::recipe {
namespace {

// The pre-header logs nothing of its own: its status in words, for a
// status whose outcome gives no reason.
Reason preheader_problem(media::PreheaderStatus status) {
    using media::PreheaderStatus;
    // There is no default, so a compiler that warns about unhandled enumerators points here when a
    // status is added. The statuses that concern the output share the message after the switch.
    switch (status) {
    case PreheaderStatus::Ok:
        return {};
    case PreheaderStatus::EmptyProgram:
        return Reason("the program is empty");
    case PreheaderStatus::TooLarge:
        return Reason("the program is too large for the image header");
    case PreheaderStatus::ProgramChanged:
        return Reason("the program changed its size while it was read");
    case PreheaderStatus::ProgramOpenFailed:
    case PreheaderStatus::ProgramReadFailed:
        return Reason("the program could not be read");
    case PreheaderStatus::NoMemory:
        return Reason("memory ran out");
    case PreheaderStatus::CreateFailed:
    case PreheaderStatus::OutputIsInput:
    case PreheaderStatus::HeaderWriteFailed:
    case PreheaderStatus::EncryptInfoWriteFailed:
    case PreheaderStatus::CodeWriteFailed:
        break;
    }
    return Reason("cannot write %1", {kPreheaderImageName});
}

} // namespace

// The staged folder's path is replaced first, and the inputs' names are put into the result of
// that.
std::string StepRunner::shown(const std::string& text) const {
    return inputs_.named(replace_all(text, folder_, recipe_.output_dir.resolved));
}

// Takes the reason by copy and rewrites only its values; the pattern text stays as it is.
Reason StepRunner::shown(Reason reason) const {
    for (std::string& value : reason.values)
        value = shown(value);
    return reason;
}

// Returns false in every case, so that a caller can fill in the outcome and leave in one return
// statement.
bool StepRunner::step_failed(StepKind kind, const ConsoleLine& line, const OutcomeDetail& detail,
                             const Reason& fallback) {
    out_.status = BuildStatus::StepFailed;
    out_.failed_step = kind;
    out_.step_log = shown(console_text(line, detail));
    while (!out_.step_log.empty() && out_.step_log.back() == '\n')
        out_.step_log.pop_back();
    out_.reason = shown(detail.reason);
    out_.reason.keep(fallback);
    return false;
}

bool StepRunner::step_failed(StepKind kind, const Reason& fallback) {
    return step_failed(kind, ConsoleLine{-1, nullptr}, {}, fallback);
}

bool StepRunner::step_failed(StepKind kind, const std::string& fallback) {
    // The text goes in as a value and not as the pattern, so a percent sign in it is not read as a
    // placeholder.
    return step_failed(kind, Reason("%1", {fallback}));
}

bool StepRunner::run(const PlannedStep& step) {
    // Steps without an input or an output get an empty string here. Only the first output is
    // looked up; the key hash file of the RootPublicKey step is named by its constant below.
    const std::string in = step.input.empty() ? std::string() : path(step.input);
    const std::string out = step.outputs.empty() ? std::string() : path(step.outputs[0]);
    switch (step.kind) {
    case StepKind::KeyCertificate: {
        // The c_str() pointers here and in the cases below may point into temporary strings, which
        // live until the end of the full expression. They hold for the call, but must not be
        // stored in a variable for later use.
        const keys::CertOutcome o = keys::build_key_certificate(
            inputs_.path_of(recipe_.root_key).c_str(), inputs_.path_of(recipe_.image_key).c_str(),
            uint8_t(recipe_.cid), out.c_str());
        return o.status == keys::CertStatus::Ok ||
               step_failed(step.kind, console_line(o.status), o.detail);
    }
    case StepKind::RootPublicKey: {
        const keys::RootPublicKeyOutcome o = keys::write_root_public_key(
            inputs_.path_of(recipe_.root_key).c_str(), out.c_str(), path(kKeyHashName).c_str());
        if (o.status != keys::RootPublicKeyStatus::Ok)
            return step_failed(step.kind, console_line(o.status), o.detail);
        // Only the hash file's path and the suffix are passed, not an output name, so
        // kKeyHashArrayName in the plan has to agree with the name that results from them.
        const keys::CArrayOutcome c =
            keys::write_c_array(path(kKeyHashName), int(format::kSha256Size), "_hash");
        if (c.status != keys::CArrayStatus::Ok)
            return step_failed(step.kind,
                               Reason("the C array of the key hash could not be written"));
        // Compared only after the files of this step are written, as it reads the hash back from
        // the staged folder. A mismatch makes the build Refused, not StepFailed.
        return made_boards_key_hash();
    }
    case StepKind::Preheader: {
        const media::PreheaderOutcome o = media::write_preheader_image(
            inputs_.boot_config(), inputs_.path_of(recipe_.program), out);
        return o.status == media::PreheaderStatus::Ok ||
               step_failed(step.kind, ConsoleLine{-1, nullptr}, o.detail,
                           preheader_problem(o.status));
    }
    case StepKind::Sign: {
        const std::string cert = path(kCertName);
        const image::SignOutcome o = image::sign_image(
            {cert.c_str(), inputs_.path_of(recipe_.image_key).c_str(), in.c_str(), out.c_str(),
             step.follows_other_protection ? inputs_.path_of(recipe_.aes_key).c_str() : nullptr});
        return o.status == image::SignStatus::Ok ||
               step_failed(step.kind, image::console_line(o.status), o.detail);
    }
    case StepKind::Encrypt:
        return encrypt(step, in, out);
    case StepKind::BurnImage: {
        const media::BurnOutcome o =
            media::write_burn_image(in, recipe_.erase_granularity, out, recipe_.nand_page_size,
                                    recipe_.nand_pages_per_block);
        return o.status == media::BurnStatus::Ok ||
               step_failed(step.kind, media::console_line(o.status), o.detail);
    }
    case StepKind::Verify:
        // The burn image is checked only when the final image has passed, so failed_checks names
        // the checks of one file, not of both.
        return verify(step.input) && (!recipe_.burn || verify(kBurnImageName));
    }
    // Reached only with a value that is no enumerator of StepKind.
    return false;
}

bool StepRunner::encrypt(const PlannedStep& step, const std::string& in, const std::string& out) {
    // fresh and iv_path are declared out here because iv holds bare pointers into them: both must
    // outlive the encrypt_image() call.
    uint8_t fresh[format::kIvFileMinSize] = {};
    const std::string iv_path = inputs_.path_of(recipe_.iv);
    image::EncIv iv;
    if (recipe_.iv.given()) {
        iv.path = iv_path.c_str();
        manifest_.iv_source = "file";
    } else {
        // A failed draw ends the step before anything is encrypted; the zeros the buffer starts
        // with are not used as an IV.
        if (!keys::fill_os_random(fresh, sizeof fresh))
            return step_failed(step.kind,
                               Reason("cannot draw an IV from the system's secure random source"));
        iv.bytes = fresh;
        manifest_.iv_source = "fresh";
    }
    const image::EncOutcome o = image::encrypt_image(
        inputs_.path_of(recipe_.aes_key).c_str(), iv, in.c_str(), out.c_str(),
        step.follows_other_protection ? inputs_.path_of(recipe_.image_key).c_str() : nullptr);
    if (o.status != image::EncStatus::Ok)
        return step_failed(step.kind, console_line(o.status), o.detail);
    OPENSSL_cleanse(fresh, sizeof fresh);
    // The IVs the image holds, as the boot ROM will read them.
    SecureBytes header;
    // The IVs are taken from the written file rather than from iv, so one path serves both a given
    // IV file and fresh bytes, and the manifest records what the image really holds.
    const ReadResult read = read_input_prefix(out, header, format::kHeaderSize);
    // The size is tested as well as the status: with a file shorter than the header, the offsets
    // used below would lie outside the buffer.
    if (read.status != ReadStatus::Ok || header.size() < format::kHeaderSize) {
        OutcomeDetail detail;
        detail.reason = read.reason;
        return step_failed(step.kind, ConsoleLine{-1, nullptr}, detail,
                           Reason("cannot read the IVs back from %1", {step.outputs[0]}));
    }
    // Set only once the IVs are read back, so a failure above leaves encrypted and both IV fields
    // of the manifest as they were.
    manifest_.encrypted = true;
    manifest_.header_iv = hex_lower(header.data() + format::kHeaderIvOffset, format::kIvSize);
    manifest_.code_iv = hex_lower(header.data() + format::kCodeIvOffset, format::kIvSize);
    out_.header_iv_hex = manifest_.header_iv;
    out_.code_iv_hex = manifest_.code_iv;
    return true;
}

// The key hash the step made comes from the private key's own numbers (the
// checks before the first step may have had only a token's public key
// object): it must be the boards' too.
bool StepRunner::made_boards_key_hash() {
    // An empty hash means that there is none to compare with, and then the hash just made is
    // accepted as it is.
    const Bytes& boards = inputs_.boards_key_hash();
    if (boards.empty())
        return true;
    Bytes made;
    if (keys::read_key_hash_file(path(kKeyHashName), made) != keys::KeyHashRead::Ok)
        return step_failed(StepKind::RootPublicKey,
                           Reason("cannot read the key hash this build made"));
    if (made == boards)
        return true;
    // Does not go through step_failed(): the step itself worked, but the inputs do not fit the
    // boards, so the answer is a problem in the list and not a step log.
    out_.status = BuildStatus::Refused;
    out_.problems.push_back(inputs_.key_hash_refusal(made.data()));
    return false;
}

// The boot ROM's checks over one output, when the image is signed against
// the boards' key hash (inputs.key_hash), else the one this build made; as
// on a board with none burnt when not signed.
bool StepRunner::verify(const std::string& name) {
    image::VerifyInputs keys;
    image::FileCheck check;
    // A read that failed says why; else the words given.
    const auto unread = [this, &check](const std::string& words) {
        OutcomeDetail detail;
        if (check.read != ReadStatus::Ok)
            detail.reason = check.reason;
        return step_failed(StepKind::Verify, ConsoleLine{-1, nullptr}, detail,
                           Reason("%1", {words}));
    };
    if (out_.plan.signed_image) {
        // The boards' hash goes before the one in the folder. The made hash is read only when
        // there is no other, and a failure to read it is a failed step, not a failed check.
        if (!inputs_.boards_key_hash().empty()) {
            keys.key_hash = inputs_.boards_key_hash();
            keys.has_key_hash = true;
        } else if (image::read_key_hash_input(path(kKeyHashName).c_str(), keys, check) !=
                   image::FileCheckStatus::Ok) {
            return unread("cannot read the key hash this build made");
        }
    }
    if (out_.plan.encrypted_image) {
        keys.aes_key = inputs_.aes_key();
        keys.has_aes_key = true;
    }
    // Two kinds of trouble are kept apart here: an image that could be read but is wrong goes on
    // to the report, while one that could not be read ends as StepFailed, with no verification
    // record.
    switch (image::check_image(path(name).c_str(), keys, check)) {
    case image::FileCheckStatus::Ok:
    case image::FileCheckStatus::NotAnImage:
    case image::FileCheckStatus::EncryptedWithoutKey:
        break; // the report says what fails
    case image::FileCheckStatus::ImageOpenFailed:
        return unread("cannot open " + name + " to check it");
    default:
        return unread("cannot read " + name + " to check it");
    }
    const image::VerifyReport& report = check.verify;
    // What the signature was checked against, for the manifest: empty for an unsigned image,
    // rotkpub.hash for the hash this build made, otherwise the key hash as the recipe writes it.
    const std::string against = !out_.plan.signed_image             ? std::string()
                                : inputs_.boards_key_hash().empty() ? std::string(kKeyHashName)
                                                                    : recipe_.key_hash.text;
    ManifestVerification record{name, against, report.passed(), {}};
    // Inside the loop, check is one result of the report and hides the FileCheck of the same name.
    for (const image::CheckResult& check : report.checks) {
        record.checks.push_back({image::check_name(check.id), image::outcome_name(check.outcome)});
        if (check.failed())
            out_.failed_checks.push_back(name + ": " + image::check_name(check.id) + " (" +
                                         image::outcome_name(check.outcome) + ")");
    }
    // Recorded before the result is looked at, so the manifest also holds the verification of an
    // image that fails.
    manifest_.verification.push_back(std::move(record));
    if (report.passed())
        return true;
    out_.status = BuildStatus::VerifyFailed;
    return false;
}

} // namespace varnolt::recipe

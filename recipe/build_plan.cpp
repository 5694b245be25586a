/*
 * Turns a recipe into the ordered steps of a build, passing one image name along the chain: each
 * protection step reads the name the step before it made and puts its own in its place. The name
 * left at the end becomes final_image, which the burn step and the closing verification read.
 */
#include "recipe/build_plan.h"

namespace varnolt::recipe {
namespace {

// The suffixes follow the order of protection. With signing first, the first call gives
// image_sign.bin and the second image_sign_enc.bin; with encryption first, image_enc.bin and then
// image_enc_sign.bin.
std::string image_name(bool sign_first, bool encrypt_first, bool second) {
    std::string name = "image";
    if (sign_first)
        name += "_sign";
    if (encrypt_first)
        name += "_enc";
    if (second)
        name += sign_first ? "_enc" : "_sign";
    return name + ".bin";
}

} // namespace

const char* step_name(StepKind kind) {
    switch (kind) {
    case StepKind::KeyCertificate:
        return "gencert";
    case StepKind::RootPublicKey:
        return "genrotkpub";
    case StepKind::Preheader:
        return "preheader";
    case StepKind::Sign:
        return "signimage";
    case StepKind::Encrypt:
        return "encimage";
    case StepKind::BurnImage:
        return "genburnimage";
    case StepKind::Verify:
        break;
    }
    return "verify";
}

// Holds both the one-step and the two-step names image_name() can give, whatever the recipe; a new
// suffix there needs its names here too.
const std::vector<std::string>& output_names() {
    static const std::vector<std::string> names = {
        kCertName,         kRootPublicKeyName,   kKeyHashName,
        kKeyHashArrayName, kPreheaderImageName,  "image_sign.bin",
        "image_enc.bin",   "image_sign_enc.bin", "image_enc_sign.bin",
        kBurnImageName,    kManifestName,
    };
    return names;
}

BuildPlan plan_build(const Recipe& recipe) {
    BuildPlan plan;
    if (recipe.sign) {
        plan.steps.push_back({StepKind::KeyCertificate, {}, {kCertName}});
        plan.steps.push_back(
            {StepKind::RootPublicKey, {}, {kRootPublicKeyName, kKeyHashName, kKeyHashArrayName}});
    }
    plan.steps.push_back({StepKind::Preheader, {}, {kPreheaderImageName}});
    std::string image = kPreheaderImageName;
    const bool both = recipe.sign && recipe.encrypt;
    // The recipe's order counts only when both protections are on; with signing alone, sign_first
    // is true whatever the order says.
    const bool sign_first = recipe.sign && (!both || recipe.order == Order::SignThenEncrypt);
    const bool encrypt_first = recipe.encrypt && !sign_first;
    if (sign_first || encrypt_first) {
        const std::string first = image_name(sign_first, encrypt_first, false);
        plan.steps.push_back({sign_first ? StepKind::Sign : StepKind::Encrypt, image, {first}});
        image = first;
    }
    if (both) {
        const std::string second = image_name(sign_first, encrypt_first, true);
        plan.steps.push_back(
            {sign_first ? StepKind::Encrypt : StepKind::Sign, image, {second}, true});
        image = second;
    }
    // Set before the burn step, whose output does not replace the image name: verification still
    // starts from the protected image.
    plan.final_image = image;
    plan.signed_image = recipe.sign;
    plan.encrypted_image = recipe.encrypt;
    if (recipe.burn)
        plan.steps.push_back({StepKind::BurnImage, image, {kBurnImageName}});
    plan.steps.push_back({StepKind::Verify, image, {}});
    return plan;
}

} // namespace varnolt::recipe

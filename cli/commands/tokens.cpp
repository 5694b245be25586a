// "tokens": the PKCS #11 modules p11-kit sees, their tokens and the RSA keys
// on them, each with the URI the key tools take.
#include "cli/command_support.h"
#include "cli/report_words.h"
#include "common/json_writer.h"
#include "common/shown_text.h"
#include "keys/token_list.h"

#include <string>

namespace varnolt::cli {
namespace {

constexpr OptionSpec kOptions[] = {
    {"--module", "PATH", "list only the PKCS #11 module at PATH"},
    {"--login", nullptr, "log in to tokens that need it, to list private keys too"},
    kJsonOption};

void print_json(std::ostream& os, const keys::TokenListing& listing) {
    JsonWriter j(os);
    // A string as the JSON reports give it: never a PIN.
    const auto text = [&j](const char* key, const std::string& value) {
        j.string(key, without_token_pins(value));
    };
    const auto text_or_null = [&](const char* key, const std::string& value) {
        if (value.empty())
            j.null(key);
        else
            text(key, value);
    };
    j.begin_object();
    j.boolean("logged_in", listing.logged_in);
    j.begin_array("modules");
    for (const keys::ListedModule& module : listing.modules) {
        j.begin_object();
        text("name", module.name);
        j.boolean("usable", module.usable);
        text_or_null("problem", module.problem);
        text_or_null("no_token", module.no_token);
        j.begin_array("tokens");
        for (const keys::ListedToken& token : module.tokens) {
            j.begin_object();
            text("label", token.label);
            text("manufacturer", token.manufacturer);
            text("model", token.model);
            text("serial", token.serial);
            j.boolean("initialized", token.initialized);
            j.boolean("login_required", token.login_required);
            j.boolean("pin_locked", token.pin_locked);
            j.boolean("private_keys_listed", token.private_keys_listed);
            text_or_null("problem", token.problem);
            j.begin_array("keys");
            for (const keys::ListedKey& key : token.keys) {
                j.begin_object();
                text("uri", key.uri);
                text("label", key.label);
                j.string("class", key.private_key ? "private" : "public");
                j.number("bits", key.bits);
                j.boolean("sign", key.sign);
                if (key.extractable_known)
                    j.boolean("extractable", key.extractable);
                else
                    j.null("extractable");
                j.end_object();
            }
            j.end_array();
            j.end_object();
        }
        j.end_array();
        j.end_object();
    }
    j.end_array();
    j.end_object();
}

std::string yes_no(bool value, const char* yes, const char* no) {
    return value ? yes : no;
}

void print_text(std::ostream& os, const keys::TokenListing& listing) {
    const auto line = [&os](const std::string& text) { os << shown_text(text) << '\n'; };
    if (listing.modules.empty())
        line("p11-kit is configured with no PKCS #11 module");
    for (const keys::ListedModule& module : listing.modules) {
        line("module " + module.name);
        if (!module.usable) {
            line("  " + module.problem);
            continue;
        }
        if (!module.no_token.empty())
            line("  reaches no token: " + module.no_token);
        for (const keys::ListedToken& token : module.tokens) {
            line("  token \"" + token.label + "\": manufacturer \"" + token.manufacturer +
                 "\", model \"" + token.model + "\", serial \"" + token.serial + "\"");
            line("    " + yes_no(token.initialized, "initialized", "not initialized") + ", " +
                 yes_no(token.login_required, "login required", "no login required") + ", " +
                 yes_no(token.pin_locked, "PIN locked", "PIN not locked"));
            if (!token.problem.empty())
                line("    " + token.problem);
            for (const keys::ListedKey& key : token.keys) {
                std::string words = key.private_key ? "    private key " : "    public key  ";
                words += key.uri + "  " + std::to_string(key.bits) + " bits";
                if (key.private_key)
                    words += yes_no(key.sign, ", signs", ", does not sign") +
                             (!key.extractable_known
                                  ? std::string(", extractable: not told")
                                  : yes_no(key.extractable, ", extractable", ", not extractable"));
                line(words);
            }
            if (token.initialized && token.keys.empty() && token.problem.empty())
                line("    no RSA key listed");
            if (token.initialized && !token.private_keys_listed && token.problem.empty())
                line("    private keys are listed only after a login (--login)");
        }
    }
}

int handle(const Invocation& inv) {
    const std::string* module = inv.option("--module");
    if (module != nullptr && !path_argument(inv, *module, "--module"))
        return kExitRefused;
    const keys::TokenListing listing =
        keys::list_tokens(module != nullptr ? module->c_str() : nullptr, inv.flag("--login"));
    if (inv.flag(kJsonOption.name))
        print_json(inv.out, listing);
    else
        print_text(inv.out, listing);
    inv.out.flush();
    // Only the module asked for, and it cannot be used: nothing was listed.
    if (module != nullptr && !listing.modules.empty() && !listing.modules.front().usable) {
        say(inv, "the PKCS #11 module " + *module + " " + listing.modules.front().problem);
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

extern const CommandSpec kTokensCommand{
    "tokens",
    "[--module PATH] [--login] [--json]",
    "list the PKCS #11 tokens and the RSA keys on them",
    "Lists each PKCS #11 module p11-kit is configured with (or only PATH), the\n"
    "tokens it reaches with their label, manufacturer, serial and flags (login\n"
    "required, PIN locked, initialized), and each RSA key on them: the URI the\n"
    "key tools take (never a PIN), its size, whether it signs and whether it is\n"
    "extractable. A module that cannot be loaded, or that reaches no token, is\n"
    "listed with what it said.\n"
    "\n"
    "Public key objects are read without a login. On a token that requires one,\n"
    "private keys are listed only with --login, which asks each such token's\n"
    "PIN once (VARNOLT_PKCS11_PIN, else on the terminal). --json prints the same\n"
    "as one JSON object: modules, their tokens, their keys. Exits 0 when the\n"
    "listing was printed, even with no token; 1 when the module PATH cannot be\n"
    "used.\n",
    0,
    0,
    option_list(kOptions),
    handle};

} // namespace varnolt::cli

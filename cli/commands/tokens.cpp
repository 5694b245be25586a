// "tokens": the PKCS #11 modules p11-kit sees, their tokens and the RSA keys
// on them, each with the URI the key tools take.
#include "cli/command_support.h"
#include "cli/report_words.h"
#include "common/json_writer.h"
#include "common/shown_text.h"
#include "common/utf8.h"
#include "keys/token_key.h"
#include "keys/token_list.h"

#include <string>

namespace varnolt::cli {
namespace {

// handle looks these options up by the same spelling, so a renamed option has to change in both
// places; --json is looked up through kJsonOption.name instead.
constexpr OptionSpec kOptions[] = {
    {"--module", "PATH", "list only the PKCS #11 module at PATH"},
    {"--login", nullptr, "log in to tokens that need it, to list private keys too"},
    kJsonOption};

// Writes one object that nests modules, tokens and keys. Each begin_ call needs its matching end_
// call in reverse order, so an early exit from one of the loops would leave the JSON unbalanced.
void print_json(std::ostream& os, const keys::TokenListing& listing) {
    JsonWriter j(os);
    // A string of ours, or a module's or p11-kit's: never a PIN.
    const auto text = [&j](const char* key, const std::string& value) {
        // The value passes through without_token_pins because text from a module or from p11-kit
        // may repeat a URI that carries a PIN.
        j.string(key, without_token_pins(value));
    };
    const auto text_or_null = [&](const char* key, const std::string& value) {
        // An empty string becomes null, so the member is present either way and a reader need not
        // test whether it exists.
        if (value.empty())
            j.null(key);
        else
            text(key, value);
    };
    // A token owner's text (a label, a serial): exactly as the token gives
    // it, with its bytes in hex beside it when they are not UTF-8 (the
    // string then has U+FFFD for them).
    const auto owner_text = [&j](const char* key, const std::string& value) {
        // Takes the value unfiltered, unlike text above: stripping something that looks like a PIN
        // would change a label the token really has.
        j.string(key, value);
        // The second member is named after the first. A label of the bytes 44 65 76 FF is not
        // UTF-8, so "label_hex" follows with 446576ff, while plain "Dev" gets no such member.
        if (!is_utf8(value))
            j.string((std::string(key) + "_hex").c_str(),
                     hex_lower(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
    };
    // logged_in stands at the top level and covers the listing as a whole; the flags about a
    // single token are inside its own object.
    j.begin_object();
    j.boolean("logged_in", listing.logged_in);
    j.begin_array("modules");
    for (const keys::ListedModule& module : listing.modules) {
        j.begin_object();
        text("name", module.name);
        j.boolean("usable", module.usable);
        text_or_null("problem", module.problem.text());
        text_or_null("no_token", module.no_token);
        // The array is written for an unusable module too, so "tokens" exists in each module
        // object. The text form skips the tokens of such a module instead.
        j.begin_array("tokens");
        for (const keys::ListedToken& token : module.tokens) {
            j.begin_object();
            j.string("uri", token.uri);
            owner_text("label", token.label);
            owner_text("manufacturer", token.manufacturer);
            owner_text("model", token.model);
            owner_text("serial", token.serial);
            j.boolean("initialized", token.initialized);
            j.boolean("login_required", token.login_required);
            j.boolean("pin_locked", token.pin_locked);
            j.boolean("private_keys_listed", token.private_keys_listed);
            j.boolean("pin_withheld", token.pin_withheld);
            if (token.problem.empty())
                j.null("problem");
            else
                j.string("problem", token.problem.text());
            j.begin_array("keys");
            for (const keys::ListedKey& key : token.keys) {
                j.begin_object();
                j.string("uri", key.uri);
                owner_text("label", key.label);
                j.string("class", key.private_key ? "private" : "public");
                j.number("bits", key.bits);
                j.boolean("sign", key.sign);
                // Three outcomes are kept apart: true, false, and null when extractable_known is
                // false. Writing false for the last would claim something the token did not say.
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

// Returns a std::string and not a const char*, because the callers join the result to literals
// with +, which two plain pointers do not allow.
std::string yes_no(bool value, const char* yes, const char* no) {
    return value ? yes : no;
}

// `uri` is the URI argument as shown, `module` the --module option's PATH
// (each empty when not given).
void print_text(std::ostream& os, const keys::TokenListing& listing, const std::string& uri,
                const std::string& module_option) {
    // Module lines are ours, a module's or p11-kit's words.
    const auto line = [&os](const std::string& text) { os << shown_text(text) << '\n'; };
    // Token lines hold the token owner's texts, shown whole
    // (quoted_owner_text), and URIs p11-kit formatted: no PIN is looked for.
    const auto token_line = [&os](const std::string& text) {
        os << terminal_text(text) << '\n';
    };
    // Two causes give an empty list, and the URI tells them apart: without one there is no
    // configured module, with one nothing matched it.
    if (listing.modules.empty())
        line(uri.empty() ? std::string("p11-kit is configured with no PKCS #11 module")
                         : "no token matches " + uri);
    // Counts over all modules, since the closing hint concerns the listing as a whole and not one
    // module.
    size_t withheld = 0;
    for (const keys::ListedModule& module : listing.modules) {
        line("module " + module.name);
        // For an unusable module the problem is the only detail printed; its tokens, if there are
        // any, are skipped.
        if (!module.usable) {
            line("  " + module.problem.text());
            continue;
        }
        if (!module.no_token.empty())
            line("  reaches no token: " + module.no_token);
        for (const keys::ListedToken& token : module.tokens) {
            // Written straight to the stream and not through token_line, as quoted_owner_text has
            // already made the four texts fit to show.
            os << "  token " << quoted_owner_text(token.label) << ": manufacturer "
               << quoted_owner_text(token.manufacturer) << ", model "
               << quoted_owner_text(token.model) << ", serial "
               << quoted_owner_text(token.serial) << '\n';
            token_line("    " + yes_no(token.initialized, "initialized", "not initialized") +
                       ", " +
                       yes_no(token.login_required, "login required", "no login required") +
                       ", " + yes_no(token.pin_locked, "PIN locked", "PIN not locked"));
            if (!token.problem.empty())
                token_line("    " + token.problem.text());
            // Builds a command the user can paste. With --module /lib/m.so and the token URI
            // pkcs11:token=Dev, the arguments read: tokens --login --module '/lib/m.so'
            // 'pkcs11:token=Dev'. The quotes matter because a URI may hold semicolons, which would
            // end the command in a shell.
            if (token.pin_withheld) {
                ++withheld;
                token_line(std::string("    to log in to it alone: ") + kProgramName +
                           " tokens --login " +
                           (module_option.empty() ? "" : "--module '" + module_option + "' ") +
                           "'" + token.uri + "'");
            }
            for (const keys::ListedKey& key : token.keys) {
                // The two prefixes are padded to the same 16 characters, so the URIs of private
                // and public keys line up.
                std::string words = key.private_key ? "    private key " : "    public key  ";
                words += key.uri + "  " + std::to_string(key.bits) + " bits";
                // Signing and extractability are told for private keys only, although the JSON
                // form gives both for public keys too. A private 2048-bit key that signs and does
                // not tell the rest ends in "2048 bits, signs, extractable: not told".
                if (key.private_key)
                    words += yes_no(key.sign, ", signs", ", does not sign") +
                             (!key.extractable_known
                                  ? std::string(", extractable: not told")
                                  : yes_no(key.extractable, ", extractable", ", not extractable"));
                token_line(words);
            }
            // Stays silent for an uninitialized token or one with a problem, since an earlier line
            // already explains why no key is shown.
            if (token.initialized && token.keys.empty() && token.problem.empty())
                token_line("    no RSA key listed");
            // Independent of the test above: an initialized token with no keys listed and no login
            // gets both lines, the second explaining that the first may not be the whole picture.
            if (token.initialized && !token.private_keys_listed && token.problem.empty())
                token_line("    private keys are listed only after a login (--login)");
        }
    }
    // Printed once after the list, however many tokens had their PIN withheld, and refers back to
    // the command shown under each of them.
    if (withheld > 0)
        line(std::string("several tokens need a login: ") + keys::kTokenPinVariable +
             " and a URI's PIN go only to the token named with a pkcs11: URI argument (the "
             "token's own URI above), or to the only token that needs a login");
}

int handle(const Invocation& inv) {
    const std::string* module = inv.option("--module");
    // The null test comes first because the option may be absent, and *module is read only when it
    // is there.
    if (module != nullptr && !path_argument(inv, *module, "--module"))
        return kExitRefused;
    keys::TokenQuery query;
    // The query holds borrowed pointers into the option and argument strings, which belong to inv
    // and stay valid through list_tokens and the message after it.
    query.module_path = module != nullptr ? module->c_str() : nullptr;
    query.log_in = inv.flag("--login");
    std::string shown_uri;
    if (!inv.args.empty()) {
        // Checked before the query runs, so an argument that is no pkcs11: URI exits 65 without a
        // module being asked anything.
        if (!keys::is_token_uri(inv.args[0].c_str())) {
            say(inv, "\"" + inv.args[0] + "\" is not a pkcs11: URI; give a token's URI, such as "
                     "pkcs11:token=LABEL");
            return kExitRefused;
        }
        // Two forms of the URI are kept. The query gets it as typed, since a pin-value or
        // pin-source in it is needed for the login; printed text must use shown_uri.
        query.uri = inv.args[0].c_str();
        shown_uri = keys::token_uri_shown(inv.args[0]);
    }
    const keys::TokenListing listing = keys::list_tokens(query);
    // Tested before printing, so a refused URI gives a message and exit 65 and not an empty
    // listing that looks like a result.
    if (listing.status == keys::TokenListStatus::UriRefused) {
        say(inv, listing.problem.text());
        return kExitRefused;
    }
    if (inv.flag(kJsonOption.name))
        print_json(inv.out, listing);
    else
        print_text(inv.out, listing, shown_uri, module != nullptr ? *module : std::string());
    // Flushed before the message below, so that the listing has left the stream first when both
    // end up on one terminal.
    inv.out.flush();
    // Only the module asked for, and it cannot be used: nothing was listed.
    if (query.module_path != nullptr && !listing.modules.empty() &&
        !listing.modules.front().usable) {
        say(inv, std::string("the PKCS #11 module ") + query.module_path + " " +
                     listing.modules.front().problem.text());
        return kExitFailed;
    }
    // Also reached when a module is unusable but --module was not given: the problem stands in the
    // listing and the exit status stays 0.
    return kExitOk;
}

} // namespace

// The URI is the one optional argument, hence the bounds 0 and 1; handle must therefore test args
// for empty before reading args[0].
extern const CommandSpec kTokensCommand{
    "tokens",
    "[--module PATH] [--login] [--json] [URI]",
    "list the PKCS #11 tokens and the RSA keys on them",
    "Lists each PKCS #11 module p11-kit is configured with (or only PATH), the\n"
    "tokens it reaches with their label, manufacturer, serial and flags (login\n"
    "required, PIN locked, initialized), and each RSA key on them: the URI the\n"
    "key tools take (never a PIN), its size, whether it signs and whether it is\n"
    "extractable. A module that cannot be loaded, or that reaches\n"
    "no token, is listed with what it said. With URI (a token's pkcs11: URI,\n"
    "such as 'pkcs11:token=Dev'), only the tokens it matches are listed; its\n"
    "module-path stands for --module.\n"
    "\n"
    "Public key objects are read without a login. On a token that requires one,\n"
    "private keys are listed only with --login. A PIN goes only where it was\n"
    "meant: the URI's pin-value or pin-source, or VARNOLT_PKCS11_PIN, goes to a\n"
    "token only when it is the one token listed that needs a login (name it\n"
    "with URI when there are several); every other such token is asked its PIN\n"
    "on the terminal, once, or left without a login, with its URI to name it.\n"
    "Labels, serials and the other texts of a token are shown exactly; bytes\n"
    "that are not UTF-8, or a control, add the text's bytes in hex. --json\n"
    "prints the same as one JSON object: modules, their tokens (each with its\n"
    "URI), their keys; a text that is not UTF-8 has U+FFFD for those bytes and\n"
    "a \"..._hex\" member beside it with every byte. Exits 0 when the listing\n"
    "was printed, even with no token; 1 when the module PATH cannot be used; 65\n"
    "when URI is not a token's URI.\n",
    0,
    1,
    option_list(kOptions),
    handle};

} // namespace varnolt::cli

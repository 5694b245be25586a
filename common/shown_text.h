#pragma once

// Text that leaves the program (a log line, a message on standard error, a
// message box, a stored setting) never carries a token's PIN, and text shown
// on a terminal never carries a byte that drives it.
//
// A "pkcs11:" URI may hold its PIN as pin-value, or the place to read it as
// pin-source (or pinfile), in its path (";"-separated attributes up to the
// first "?") or in its query ("&"-separated after it). p11-kit reads a
// value to the next separator of its part, whatever bytes it holds (white
// space it drops); the PIN goes the same way here. So does a PIN attribute
// a mistyped separator hid inside another attribute's value. Names are
// matched in any letter case, without white space and after
// percent-decoding.
#include <string>
#include <string_view>

namespace varnolt {

// The URI without its pin-value and pin-source attributes; everything else
// (module-path, the object's attributes) stays as written, so the result
// still names the same key. A query left empty loses its "?".
[[nodiscard]] std::string token_uri_without_pin(std::string_view uri);

// The text with its PIN attributes gone. From the first "pkcs11:" (any
// letter case) on, the rest of the text is read as one URI would be, as
// p11-kit would read it were it given that much, and rewritten by
// token_uri_without_pin(): a PIN runs to the next separator, else to the
// end of the text (a line end closing the text stays). Text with no PIN
// attribute comes back unchanged. Whoever shows a URI it knows (a recipe's
// key, a key field) passes that URI alone through token_uri_without_pin()
// first, so the rest of its text stays whole.
[[nodiscard]] std::string without_token_pins(std::string_view text);

// Every byte that could drive a terminal written as a visible escape: C0
// controls other than line feed and tab ("\x1b"), a carriage return unless
// a line feed follows it, DEL ("\x7f"), C1 controls encoded in UTF-8
// ("\u009b") and raw bytes 0x80 to 0x9F outside any UTF-8 sequence
// ("\x9b"). Everything else, UTF-8 text and the bytes of a local 8-bit file
// name included, passes byte for byte.
[[nodiscard]] std::string terminal_text(std::string_view text);

// terminal_text(without_token_pins(text)): what every message, log line and
// listing goes out through.
[[nodiscard]] std::string shown_text(std::string_view text);

// A text a token's owner chose (a token's label, manufacturer, model or
// serial, a key's label): not a URI, so no PIN is looked for in it. In
// double quotes as terminal_text() writes it; when that does not give its
// bytes back (they are not UTF-8, or a control was escaped), followed by
// " (hex 4c ff ...)", every byte of it, so two labels never read the same.
[[nodiscard]] std::string quoted_owner_text(std::string_view text);
// What quoted_owner_text() adds after the quotes: " (hex ...)", or "".
[[nodiscard]] std::string owner_text_hex(std::string_view text);

} // namespace varnolt

#pragma once

// Text that leaves the program (a log line, a message on standard error, a
// message box, a stored setting) never carries a token's PIN, and text shown
// on a terminal never carries a byte that drives it.
//
// A "pkcs11:" URI may hold its PIN as pin-value, or the place to read it as
// pin-source, in its path (";"-separated attributes up to the first "?") or
// in its query ("&"-separated after it), as p11-kit reads them. Both go; so
// does a PIN attribute a mistyped separator hid inside another attribute's
// value. Names are matched in any letter case and after percent-decoding.
#include <string>
#include <string_view>

namespace varnolt {

// The URI without its pin-value and pin-source attributes; everything else
// (module-path, the object's attributes) stays as written, so the result
// still names the same key. A query left empty loses its "?".
[[nodiscard]] std::string token_uri_without_pin(std::string_view uri);

// The text with every "pkcs11:" URI in it (any letter case, ending at white
// space, a control character or a character no URI holds; a colon, full stop
// or comma just before that end is the message's) rewritten by
// token_uri_without_pin(). Text without such a URI comes back unchanged.
[[nodiscard]] std::string without_token_pins(std::string_view text);

// without_token_pins(), then every byte that could drive a terminal written
// as a visible escape: C0 controls other than line feed and tab ("\x1b"),
// a carriage return unless a line feed follows it, DEL ("\x7f"), C1
// controls encoded in UTF-8 ("\u009b") and raw bytes 0x80 to 0x9F outside
// any UTF-8 sequence ("\x9b"). Everything else, UTF-8 text and the bytes of
// a local 8-bit file name included, passes byte for byte.
[[nodiscard]] std::string shown_text(std::string_view text);

} // namespace varnolt

#pragma once

// Keys on PKCS #11 tokens in the window: a key field may hold a "pkcs11:"
// URI in place of a path, and the token's PIN is asked in a password dialog
// instead of on a terminal.
class QString;
class QWidget;

namespace varnolt {

// Makes the PIN dialog, parented to `parent`, the back-end's PIN question
// while `parent` lives.
void installTokenPinDialog(QWidget* parent);

// Whether a key field's text names a key: a "pkcs11:" URI is asked of its
// token (which may ask for the PIN), anything else of the file system.
bool keyInputExists(const QString& path);

} // namespace varnolt

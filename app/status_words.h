#pragma once

// What each status of an operation is called in the window, beside the box
// text of its result code: the Chinese source of a window text whose English
// translation is the command line's words for the same status. Null where
// the command line has no words of its own for the status (a file that could
// not be read or written: the reason names it). One phrasing per meaning:
// operations that share a status share its words.
#include "image/encimage.h"
#include "image/signimage.h"
#include "keys/gencert.h"
#include "keys/genimgkpriv.h"
#include "keys/genrandom.h"
#include "keys/genrotkpub.h"
#include "keys/genrsakey.h"
#include "media/burn_image.h"

namespace varnolt {

const char* statusWords(image::SignStatus status);
const char* statusWords(image::EncStatus status);
const char* statusWords(media::BurnStatus status);
const char* statusWords(keys::CertStatus status);
const char* statusWords(keys::RootPublicKeyStatus status);
const char* statusWords(keys::KeyDataStatus status);
const char* statusWords(keys::RsaKeyStatus status);
const char* statusWords(keys::RandomFileStatus status);

} // namespace varnolt

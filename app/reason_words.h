#pragma once

// The back-end's reasons in the window's language. A Reason's `words` is an
// English sentence with holes; the window keeps a Chinese sentence with the
// same holes for each one a user meets on the pages, and the English
// translation of that sentence is the English words again, so an English
// window says exactly what the command line says. A reason whose words the
// table does not hold shows its English text: nothing is ever lost.
#include "common/reason.h"

#include <QString>

#include <vector>

namespace varnolt {

// The reason in the window's language, its values filled in once each (a
// value holding "%2" stays so); empty for no reason.
QString reasonText(const Reason& reason);

// The Chinese sentence the window keeps for a Reason's English `words`, or
// null when it keeps none.
const char* reasonSentence(const char* words);

// The back-end's English words and the window's sentence for them, with the
// same holes; the translation file gives each sentence its English words.
struct ReasonSentence {
    const char* words;
    const char* sentence;
};
// Every pair the window keeps.
std::vector<ReasonSentence> reasonSentences();

} // namespace varnolt

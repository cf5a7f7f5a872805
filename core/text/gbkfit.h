#pragma once
// Whether a text can be stored in a gbk column of the café's database (and
// carried on the center's GBK wire) as it stands. A character GBK has no
// code for (CJK Extension A's 䶮, anything beyond the Basic Multilingual
// Plane such as 𠀀 or an emoji) would be refused by a strict server and
// stored as "?" by a lenient one; the desk checks the text before the
// write and refuses it at its field instead.
//
//     if (const QString bad = nomi::core::CharactersOutsideGbk(name); !bad.isEmpty())
//         ShowTipAt(IDC_NAME, nomi::core::OutsideGbkWords(nameCaption, bad), true);

#include <QString>

namespace nomi::core {

// The characters of `text` that a gbk column cannot hold, each once, in the
// order they first appear; empty when the whole text fits. Besides what the
// code page lacks, the euro sign is refused: the Windows code page gives it
// a byte of its own, the database's gbk does not.
QString CharactersOutsideGbk(const QString& text);

inline bool FitsGbkColumn(const QString& text) { return CharactersOutsideGbk(text).isEmpty(); }

// The cashier's words (text 9900) for a field whose text holds those
// characters. `field` is the field's caption as the dialog shows it; a
// closing colon and an accelerator's '&' are left out.
QString OutsideGbkWords(const QString& field, const QString& characters);

} // namespace nomi::core

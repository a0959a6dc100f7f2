#pragma once

// Menu items and buttons read a single "&" in their text as the mark of a keyboard mnemonic: it
// is hidden and the next letter underlined. A name the user typed ("Lakes & Hills") is shown as
// typed only once every "&" in it is doubled.

#include <QString>

namespace fq {

// The text to give a menu item or a button so that it shows `literal` exactly.
QString escapeMnemonics(const QString &literal);

} // namespace fq

#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace corvale::verify
{

enum ExitStatus
{
    matched = 0,         // a receipt signed by a trusted key records this file's SHA-256
    noMatch = 1,         // every receipt checks out, none records this file
    invalid = 2,         // a receipt, its proof, a field of it, or the log it came from does not check out
    usageOrIo = 3,       // bad arguments, unreadable files, a service that cannot be reached or misbehaves
    sessionHashOnly = 4, // only a Zint made without the file's bytes names this file's session hash
    untrustedKey = 5,    // the receipts check out and record this file, but no trusted key signed them
};

/** corvale-verify as a function: arguments without the program name; the report goes to `out`,
    progress and errors to `err`. */
int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/** Where the trusted-keys file is looked for: $XDG_CONFIG_HOME/corvale-verify/trusted-keys, or
    ~/.config/corvale-verify/trusted-keys. */
std::string defaultTrustedKeysPath();

} // namespace corvale::verify

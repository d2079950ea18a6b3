#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace corvale::verify
{

enum ExitStatus
{
    matched = 0,   // the file is the one a verified receipt records
    noMatch = 1,   // every receipt checks out, none records this file
    invalid = 2,   // a receipt, its proof or the log it came from does not check out
    usageOrIo = 3, // bad arguments, unreadable files, unreachable service
};

/** corvale-verify as a function: arguments without the program name; the report goes to `out`,
    progress and errors to `err`. */
int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace corvale::verify

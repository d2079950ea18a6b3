/*
 * Hands the arguments after the program name to run and returns its exit status.
 */
#include "Verifier.h"

#include <iostream>

int main (int argc, char** argv)
{
    std::vector<std::string> args (argv + 1, argv + argc);
    return corvale::verify::run (args, std::cout, std::cerr);
}

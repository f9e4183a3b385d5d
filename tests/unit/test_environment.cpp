// The environment every unit test runs in, whatever the shell that started the tests has:
// no CD-ROM drive of the program's own (the tests that want one make it), so the drive
// letters the tests map are the only ones.
#include <cstdlib>

namespace {

const bool g_environment_set = [] {
    ::setenv("KARUCD", "", 1);
    return true;
}();

} // namespace
